#ifndef TVX_TOOLS_FMU_OPEN_H
#define TVX_TOOLS_FMU_OPEN_H

// Opening an FMU as an importer does: unpack it into a temporary folder, read
// its model description, and find the library of the wanted interface kind
// (binaries/linux64/<modelIdentifier>.so) and the resources folder as a
// file:// URI.

#include <sys/stat.h>

#include <string>

#include "tools/fmu_archive.h"
#include "tools/model_description_reader.h"

struct OpenedFmu {
  std::string folder;  // the temporary folder; fmuClose removes it
  FmuDescription description;
  std::string modelIdentifier;
  std::string libraryPath;
  std::string resourceUri;
};

inline void fmuClose(OpenedFmu* fmu) {
  fmuRemoveFolder(fmu->folder);
  *fmu = OpenedFmu();
}

// Unpacks the archive and reads it for Co-Simulation or Model Exchange. On
// failure returns false with the reason and leaves no folder behind.
inline bool fmuOpen(const std::string& archive, bool coSimulation, OpenedFmu* fmu, std::string* error) {
  *fmu = OpenedFmu();
  if (!fmuMakeTemporaryFolder(&fmu->folder, error)) return false;
  bool ok = fmuUnpack(archive, fmu->folder, error) &&
            fmuReadModelDescription(fmu->folder + "/modelDescription.xml", &fmu->description, error);
  if (ok && fmu->description.fmiVersion != "2.0") {
    *error = archive + ": fmiVersion \"" + fmu->description.fmiVersion + "\" is not 2.0";
    ok = false;
  }
  const FmuInterfaceKind& kind = coSimulation ? fmu->description.coSimulation : fmu->description.modelExchange;
  if (ok && !kind.present) {
    *error = archive + (coSimulation ? " has no CoSimulation interface" : " has no ModelExchange interface");
    ok = false;
  }
  if (ok) {
    // The identifier names a file: a plain name only.
    fmu->modelIdentifier = kind.identifier();
    const std::string& id = fmu->modelIdentifier;
    if (id.empty() || id[0] == '.' ||
        id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-") !=
            std::string::npos) {
      *error = archive + ": modelIdentifier \"" + id + "\" is not a plain file name";
      ok = false;
    }
  }
  if (ok) {
    fmu->libraryPath = fmu->folder + "/binaries/linux64/" + fmu->modelIdentifier + ".so";
    struct stat st;
    if (stat(fmu->libraryPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      *error = archive + " holds no binaries/linux64/" + fmu->modelIdentifier + ".so";
      ok = false;
    }
  }
  if (ok) {
    // The folder name is plain (fmuMakeTemporaryFolder), so the URI needs no
    // escaping; a missing resources folder is made so the URI always names one.
    std::string resources = fmu->folder + "/resources";
    struct stat st;
    if (mkdir(resources.c_str(), 0755) != 0 && !(errno == EEXIST && lstat(resources.c_str(), &st) == 0 &&
                                                  S_ISDIR(st.st_mode))) {
      *error = "cannot create the folder " + resources;
      ok = false;
    }
    fmu->resourceUri = "file://" + resources;
  }
  if (!ok) fmuClose(fmu);
  return ok;
}

// The value reference of a Real variable named in the model description.
inline bool fmuFindReference(const FmuDescription& d, const std::string& name, fmi2ValueReference* vr) {
  const FmuVariable* v = d.find(name);
  if (!v || v->type != "Real") return false;
  *vr = v->valueReference;
  return true;
}

#endif
