// The command-line importer's unpacking of an FMU: an archive is outside
// input, so every entry that would leave the folder, every damaged archive
// and every entry given twice is refused with a reason, and nothing is
// written outside the folder.

#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/fmu_fixture.h"

namespace fmu_test {
namespace {

// `mode` is written into the high 16 bits of the external attributes. `badCrc` flips the
// checksum's lowest bit so the stored CRC cannot match the data.
struct ZipEntry {
  std::string name;
  std::string data;
  unsigned mode = 0100644;  // Unix mode in the external attributes
  bool badCrc = false;
};

// Little-endian, as zip fields are; only the low 16 bits of v are written.
void put16(std::string* s, unsigned v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string* s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// A zip archive of stored entries, made by Unix.
std::string makeZip(const std::vector<ZipEntry>& entries) {
  // Each entry gets a local header followed directly by its bytes, and a central directory record
  // that is collected separately and appended after all the data. Method 0 (stored) makes the
  // compressed and uncompressed sizes both equal to the data length.
  std::string out, central;
  for (const ZipEntry& e : entries) {
    uint32_t crc = crc32(0L, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()));
    if (e.badCrc) crc ^= 1u;
    // Taken before the local header is written, so the central record points at that header.
    uint32_t offset = static_cast<uint32_t>(out.size());
    put32(&out, 0x04034b50u);
    put16(&out, 20), put16(&out, 0), put16(&out, 0), put16(&out, 0), put16(&out, 0);
    put32(&out, crc), put32(&out, e.data.size()), put32(&out, e.data.size());
    put16(&out, e.name.size()), put16(&out, 0);
    out += e.name + e.data;
    put32(&central, 0x02014b50u);
    // Version made by: high byte 3 marks Unix, which is what lets the mode in the external
    // attributes count.
    put16(&central, (3u << 8) | 20), put16(&central, 20), put16(&central, 0), put16(&central, 0);
    put16(&central, 0), put16(&central, 0);
    put32(&central, crc), put32(&central, e.data.size()), put32(&central, e.data.size());
    put16(&central, e.name.size()), put16(&central, 0), put16(&central, 0), put16(&central, 0), put16(&central, 0);
    put32(&central, e.mode << 16), put32(&central, offset);
    central += e.name;
  }
  // End of central directory record: disk numbers 0, the entry count twice, the directory's size
  // and offset, and an empty comment.
  uint32_t cdOffset = static_cast<uint32_t>(out.size());
  out += central;
  put32(&out, 0x06054b50u);
  put16(&out, 0), put16(&out, 0), put16(&out, entries.size()), put16(&out, entries.size());
  put32(&out, central.size()), put32(&out, cdOffset), put16(&out, 0);
  return out;
}

// The archive with the (only) entry claiming another unpacked size and the
// deflate method.
std::string withSizeClaim(std::string zip, uint32_t size) {
  // Finds the first central record, the only one in a one-entry archive. In it, offset 10 holds
  // the method, here set to 8, and offset 24 holds the uncompressed size. The local header still
  // says stored.
  size_t central = zip.find("PK\x01\x02");
  std::string bytes;
  put16(&bytes, 8);
  zip.replace(central + 10, 2, bytes);
  bytes.clear();
  put32(&bytes, size);
  zip.replace(central + 24, 4, bytes);
  return zip;
}

void writeFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are on disk before
  // the file is read.
  std::ofstream(path, std::ios::binary) << bytes;
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat, so that a link counts as existing even when its target is missing.
  return lstat(path.c_str(), &st) == 0;
}

TEST(FmuArchive, UnpacksFoldersAndFiles) {
  TempFolder temp;
  const std::string zip = temp.path + "/a.fmu", into = temp.path + "/out";
  // The name ending in a slash with empty data is a folder entry; the test expects it to be
  // unpacked as the resources folder.
  writeFile(zip, makeZip({{"modelDescription.xml", "<x/>"}, {"resources/", ""}, {"binaries/linux64/m.so", "ELF"}}));
  ASSERT_EQ(mkdir(into.c_str(), 0755), 0);
  std::string error;
  ASSERT_TRUE(fmuUnpack(zip, into, &error)) << error;
  std::ifstream in(into + "/binaries/linux64/m.so");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "ELF");
  EXPECT_TRUE(exists(into + "/resources"));
}

TEST(FmuArchive, RefusesWhatWouldLeaveTheFolderOrIsDamaged) {
  // Base for the damaged cases: "truncated" cuts into its end record, and "cut data" keeps only 20
  // bytes before the central directory.
  const std::string good = makeZip({{"a.txt", "text"}});
  const struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"parent folder", makeZip({{"../escaped.txt", "x"}}), "leaves the archive's folder"},
      {"parent inside", makeZip({{"a/../../escaped.txt", "x"}}), "leaves the archive's folder"},
      {"absolute path", makeZip({{"/tmp/escaped.txt", "x"}}), "leaves the archive's folder"},
      {"backslash", makeZip({{"..\\escaped.txt", "x"}}), "leaves the archive's folder"},
      {"empty component", makeZip({{"a//b.txt", "x"}}), "leaves the archive's folder"},
      {"link", makeZip({{"link", "/etc/passwd", 0120777}}), "is a link"},
      {"checksum", makeZip({{"a.txt", "text", 0100644, true}}), "checksum"},
      {"size claim", withSizeClaim(makeZip({{"a.txt", "text"}}), 0x7FFFFFFFu), "sizes that do not fit"},
      {"given twice", makeZip({{"a.txt", "one"}, {"a.txt", "two"}}), "cannot create"},
      {"truncated", good.substr(0, good.size() - 10), "no end of central directory"},
      {"cut data", good.substr(0, 20) + good.substr(good.find("PK\x01\x02")), "outside the file"},
      {"not a zip", std::string(100, 'x'), "no end of central directory"},
      {"empty file", "", "too short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    // The target lies two levels down, so an entry that climbs out with one or two parent steps
    // would land in temp/a or temp, where the checks below look for it.
    const std::string zip = temp.path + "/bad.fmu", into = temp.path + "/a/b";
    writeFile(zip, c.bytes);
    // The destination folders are made before unpacking, as in the first test.
    ASSERT_EQ(mkdir((temp.path + "/a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(into.c_str(), 0755), 0);
    std::string error;
    EXPECT_FALSE(fmuUnpack(zip, into, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_FALSE(exists(temp.path + "/a/escaped.txt"));
    EXPECT_FALSE(exists(temp.path + "/escaped.txt"));
    // Checked with lstat, so a link left behind is caught even when it dangles.
    EXPECT_FALSE(exists(into + "/link"));
  }
}

TEST(FmuArchive, OpenRefusesArchivesAnImporterCannotUse) {
  TempFolder temp;
  // Holds only a ModelExchange element and no CoSimulation element; %ID% is replaced by withId for
  // each case.
  const std::string md =
      "<?xml version=\"1.0\"?><fmiModelDescription fmiVersion=\"2.0\" modelName=\"m\" guid=\"g\">"
      "<ModelExchange modelIdentifier=\"%ID%\"/></fmiModelDescription>";
  auto withId = [&](const std::string& id) {
    std::string text = md;
    text.replace(text.find("%ID%"), 4, id);
    return text;
  };
  const struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    const char* reason;
  } cases[] = {
      {"no description", {{"binaries/linux64/m.so", "x"}}, "cannot parse"},
      {"not xml", {{"modelDescription.xml", "<fmi"}}, "cannot parse"},
      {"identifier with a path", {{"modelDescription.xml", withId("../m")}}, "not a plain file name"},
      {"no library", {{"modelDescription.xml", withId("m")}}, "holds no binaries/linux64/m.so"},
      {"no Co-Simulation", {{"modelDescription.xml", withId("m")}}, "has no CoSimulation interface"},
  };
  // Every case overwrites the same archive path in one shared folder.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string zip = temp.path + "/case.fmu";
    writeFile(zip, makeZip(c.entries));
    OpenedFmu fmu;
    std::string error;
    // The flag is set only for the "no Co-Simulation" case, whose archive is the same as "no
    // library". With the flag set, the error must name the missing CoSimulation interface instead
    // of the library.
    EXPECT_FALSE(fmuOpen(zip, std::string(c.what) == "no Co-Simulation", &fmu, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // A refused archive must leave no unpacked folder recorded in the result.
    EXPECT_TRUE(fmu.folder.empty());  // nothing left behind
  }
}

}  // namespace
}  // namespace fmu_test
