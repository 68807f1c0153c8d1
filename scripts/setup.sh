#!/usr/bin/env bash
# Installs what the build, the tests and the plots need, when something is
# missing.
set -euo pipefail
pkgs="cmake g++ make googletest libgtest-dev libsundials-dev liblapack-dev libblas-dev uthash-dev clang libclang-rt-14-dev zip unzip libxml2-dev zlib1g-dev binutils gnuplot-nox"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq $missing >/dev/null
fi
