/*
 * Implements the Modelica file and directory utilities on top of POSIX calls such as stat,
 * opendir, realpath and mkstemp. Each function reports failure through ModelicaFormatError with
 * the strerror text of the saved errno, and it closes any open stream or listing first. Paths that
 * are returned are copied out of local buffers of fullPathSize into the simple-string pool by
 * poolCopy. getFileType, together with its one corrected-name retry, also decides which files
 * copyFile accepts.
 */
#include "runtime/modelica_files.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/bounded_format.h"
#include "runtime/modelica_strings.h"
#include "runtime/modelica_utilities.h"

namespace {

// Bytes moved per read and write when a file is copied.
enum { copyChunkSize = 4096 };

// Permissions of a new directory, before the process's umask.
const mode_t newDirectoryMode = 0777;

// Name pattern of temporary files in the C library's temporary directory.
const char* const temporaryNamePattern = "%s/tvx_XXXXXX";

// A zero code is mapped to EIO, so a failing call that left errno unset still gets a reason text
// instead of the text for 0.
const char* errnoText(int error) { return strerror(error ? error : EIO); }

// A simple-string copy of text, or "" when the pool has no room (reported).
const char* poolCopy(const char* text) {
  const size_t length = strlen(text);
  char* copy = ModelicaAllocateString(length);
  if (!copy) return "";
  memcpy(copy, text, length + 1);
  return copy;
}

bool statOf(const char* name, struct stat* st) { return stat(name, st) == 0; }

// The name to try when the status of name cannot be read, or null.
char* correctedName(const char* name) {
  const size_t length = strlen(name);
  const bool hasSeparator = strpbrk(name, "/\\") != nullptr;
  const char* colon = strchr(name, ':');
  char* fixed = nullptr;
  // Example: "C:" has its colon last and no separator, so it becomes "C:\". That takes length 2
  // plus a backslash and a terminator, a buffer of 4.
  if (colon && colon[1] == '\0' && !hasSeparator) {
    // A bare drive: "C:" names the drive's current directory, "C:\" its root.
    fixed = static_cast<char*>(malloc(length + 2));
    if (fixed) {
      memcpy(fixed, name, length);
      fixed[length] = '\\';
      fixed[length + 1] = '\0';
    }
  } else if (length > 1 && hasSeparator && (name[length - 1] == '/' || name[length - 1] == '\\')) {
    fixed = strdup(name);
    if (fixed) fixed[length - 1] = '\0';
  }
  return fixed;
}

}  // namespace

int getFileType(const char* name) {
  name = StringNotNull(name);
  struct stat st;
  bool known = statOf(name, &st);
  // Only a failed stat gets the retry, and the corrected copy is freed as soon as it has been
  // tried.
  if (!known) {
    char* fixed = correctedName(name);
    if (fixed) {
      known = statOf(fixed, &st);
      free(fixed);
    }
  }
  if (!known) return fileTypeNoFile;
  if (S_ISREG(st.st_mode)) return fileTypeRegular;
  if (S_ISDIR(st.st_mode)) return fileTypeDirectory;
  // Anything that exists but is neither a regular file nor a directory, such as a FIFO or a
  // device, counts as special.
  return fileTypeSpecial;
}

void ModelicaInternal_mkdir(const char* directoryName) {
  directoryName = StringNotNull(directoryName);
  if (mkdir(directoryName, newDirectoryMode) != 0) {
    ModelicaFormatError("Not possible to create new directory\n\"%s\":\n%s", directoryName,
                        errnoText(errno));
  }
}

void ModelicaInternal_rmdir(const char* directoryName) {
  directoryName = StringNotNull(directoryName);
  if (rmdir(directoryName) != 0) {
    ModelicaFormatError("Not possible to remove directory\n\"%s\":\n%s", directoryName,
                        errnoText(errno));
  }
}

int ModelicaInternal_stat(const char* name) { return getFileType(name); }

void ModelicaInternal_rename(const char* oldName, const char* newName) {
  oldName = StringNotNull(oldName);
  newName = StringNotNull(newName);
  if (rename(oldName, newName) != 0) {
    ModelicaFormatError("renaming \"%s\" to \"%s\" failed:\n%s", oldName, newName,
                        errnoText(errno));
  }
}

void ModelicaInternal_removeFile(const char* file) {
  file = StringNotNull(file);
  if (unlink(file) != 0) {
    ModelicaFormatError("Not possible to remove file \"%s\":\n%s", file, errnoText(errno));
  }
}

void ModelicaInternal_copyFile(const char* oldFile, const char* newFile) {
  oldFile = StringNotNull(oldFile);
  newFile = StringNotNull(newFile);
  // The source is checked before the target, so a missing source is reported even when the target
  // also exists.
  switch (getFileType(oldFile)) {
    case fileTypeNoFile:
      ModelicaFormatError("\"%s\" cannot be copied\nbecause it does not exist", oldFile);
      return;
    case fileTypeDirectory:
      ModelicaFormatError("\"%s\" cannot be copied\nbecause it is a directory", oldFile);
      return;
    case fileTypeSpecial:
      ModelicaFormatError("\"%s\" cannot be copied\nbecause it is not a regular file", oldFile);
      return;
    default:
      break;
  }
  // An existing target is refused here, which is what lets the failure path below remove newFile
  // without destroying data that was there before.
  if (getFileType(newFile) != fileTypeNoFile) {
    ModelicaFormatError("\"%s\" cannot be copied\nbecause the target \"%s\" exists", oldFile,
                        newFile);
    return;
  }
  FILE* from = fopen(oldFile, "rb");
  if (!from) {
    ModelicaFormatError("\"%s\" cannot be copied:\n%s", oldFile, errnoText(errno));
    return;
  }
  FILE* to = fopen(newFile, "wb");
  if (!to) {
    // errno is saved before fclose, which may change it.
    const int error = errno;
    fclose(from);
    ModelicaFormatError("\"%s\" cannot be copied to \"%s\":\n%s", oldFile, newFile,
                        errnoText(error));
    return;
  }

  char chunk[copyChunkSize];
  int readError = 0, writeError = 0;
  for (;;) {
    const size_t n = fread(chunk, 1, sizeof chunk, from);
    // A short write ends the loop at once, and writeError keeps its errno.
    if (n > 0 && fwrite(chunk, 1, n, to) != n) {
      writeError = errno ? errno : EIO;
      break;
    }
    // A read shorter than the chunk means end of file or an error, and ferror tells the two apart.
    // Example: a 5000-byte file is read as 4096 and then 904 bytes, and the second read ends the
    // loop.
    if (n < sizeof chunk) {
      if (ferror(from)) readError = errno ? errno : EIO;
      break;
    }
  }
  fclose(from);
  // The close writes what is still buffered: its failure is a failed write.
  if (fclose(to) != 0 && !writeError && !readError) writeError = errno ? errno : EIO;
  if (!readError && !writeError) return;

  // Leave no partial copy behind: the target did not exist before.
  remove(newFile);
  // When both a read and a write failed, the read failure is the one reported.
  if (readError) {
    ModelicaFormatError("\"%s\" cannot be copied:\n%s", oldFile, errnoText(readError));
  } else {
    ModelicaFormatError("\"%s\" cannot be copied to \"%s\":\n%s", oldFile, newFile,
                        errnoText(writeError));
  }
}

void ModelicaInternal_readDirectory(const char* directory, int nFiles, const char** names) {
  directory = StringNotNull(directory);
  DIR* dir = opendir(directory);
  if (!dir) {
    ModelicaFormatError("1: Not possible to get file names of \"%s\":\n%s", directory,
                        errnoText(errno));
    return;
  }
  int n = 0;
  for (;;) {
    // errno is cleared before each readdir because a null return means either the end of the
    // listing or an error. Only a nonzero errno marks an error.
    errno = 0;
    const struct dirent* entry = readdir(dir);
    if (!entry) {
      const int error = errno;
      if (error == 0) break;
      closedir(dir);
      ModelicaFormatError("Not possible to get file names of \"%s\":\n%s", directory,
                          errnoText(error));
      return;
    }
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    // The check comes before the store, so names is never written past index nFiles - 1. Names
    // already stored stay in the array when this error is raised.
    if (n >= nFiles) {
      closedir(dir);
      ModelicaFormatError(
          "Not possible to get file names of \"%s\":\nMore files in this directory as reported "
          "by nFiles (= %i)",
          directory, nFiles);
      return;
    }
    const size_t length = strlen(entry->d_name);
    // This allocator returns null instead of raising an error, so the listing can be closed before
    // the failure is reported.
    char* copy = ModelicaAllocateStringWithErrorReturn(length);
    if (!copy) {
      closedir(dir);
      ModelicaFormatError("Not possible to get file names of \"%s\":\nNot enough storage",
                          directory);
      return;
    }
    memcpy(copy, entry->d_name, length + 1);
    names[n++] = copy;
  }
  // A listing with fewer entries than nFiles is also an error, raised after names[0..n-1] have
  // been filled.
  if (n < nFiles) {
    closedir(dir);
    ModelicaFormatError(
        "Not possible to get file names of \"%s\":\nLess files (= %d) found as defined by "
        "argument nNames (= %d)",
        directory, n, nFiles);
    return;
  }
  if (closedir(dir) != 0) {
    ModelicaFormatError("Not possible to get file names of \"%s\":\n%s", directory,
                        errnoText(errno));
  }
}

int ModelicaInternal_getNumberOfFiles(const char* directory) {
  directory = StringNotNull(directory);
  const char* const failure = "Not possible to get number of files in \"%s\":\n%s";
  DIR* dir = opendir(directory);
  if (!dir) {
    ModelicaFormatError(failure, directory, errnoText(errno));
    return 0;
  }
  int n = 0;
  for (;;) {
    errno = 0;
    const struct dirent* entry = readdir(dir);
    if (!entry) {
      const int error = errno;
      if (error == 0) break;
      closedir(dir);
      ModelicaFormatError(failure, directory, errnoText(error));
      return 0;
    }
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) ++n;
  }
  if (closedir(dir) != 0) {
    ModelicaFormatError(failure, directory, errnoText(errno));
    return 0;
  }
  return n;
}

const char* ModelicaInternal_fullPathName(const char* name) {
  name = StringNotNull(name);
  char path[fullPathSize];
  int error = 0;
  // With a null buffer, realpath allocates its result, which is freed after copying. It fails for
  // a name that does not exist; the name is then used as given when it is absolute, or joined onto
  // the working directory otherwise.
  char* resolved = realpath(name, nullptr);
  if (resolved) {
    // An existing file: its canonical path.
    if (strlen(resolved) < sizeof path)
      memcpy(path, resolved, strlen(resolved) + 1);
    else
      error = ENAMETOOLONG;
    free(resolved);
  } else if (name[0] == '/') {
    if (strlen(name) < sizeof path)
      memcpy(path, name, strlen(name) + 1);
    else
      error = ENAMETOOLONG;
  } else if (!getcwd(path, sizeof path)) {
    // getcwd may fail without setting errno, and ENAMETOOLONG is reported then.
    error = errno ? errno : ENAMETOOLONG;
  } else if (name[0] != '\0') {
    // A file still to be made: beside the working directory.
    const size_t used = strlen(path);
    // A '/' is inserted only when the working directory does not already end in one, as "/" does.
    // A return of at least the room left is treated as truncation. Example: working directory
    // "/home/u" and name "a.txt" give "/home/u/a.txt". An empty name leaves just the working
    // directory.
    if (tvxFormat(path + used, sizeof path - used, "%s%s", path[used - 1] == '/' ? "" : "/",
                  name) >= static_cast<int>(sizeof path - used))
      error = ENAMETOOLONG;
  }
  const size_t nameLength = strlen(name);
  // realpath drops a trailing separator, so for a name ending in '/' one is appended when the path
  // lacks it, if room is left.
  if (!error && nameLength > 0 && name[nameLength - 1] == '/') {
    const size_t used = strlen(path);
    if (path[used - 1] != '/') {
      if (used + 1 < sizeof path) {
        path[used] = '/';
        path[used + 1] = '\0';
      } else {
        error = ENAMETOOLONG;
      }
    }
  }
  if (error) {
    ModelicaFormatError("Not possible to construct full path name of \"%s\"\n%s", name,
                        errnoText(error));
    return "";
  }
  toForwardSlashes(path);
  return poolCopy(path);
}

const char* ModelicaInternal_temporaryFileName() {
  char name[fullPathSize];
  tvxFormat(name, sizeof name, temporaryNamePattern, P_tmpdir);
  // mkstemp makes the name unique; the file is removed again so that the
  // caller gets a name under which nothing exists.
  const int fd = mkstemp(name);
  if (fd < 0) {
    ModelicaFormatError("Not possible to get temporary filename\n%s", errnoText(errno));
    return "";
  }
  // The descriptor is closed and the file unlinked, so only the unique name is kept.
  close(fd);
  unlink(name);
  toForwardSlashes(name);
  return poolCopy(name);
}

void ModelicaInternal_chdir(const char* directoryName) {
  directoryName = StringNotNull(directoryName);
  if (chdir(directoryName) != 0) {
    ModelicaFormatError("Not possible to change current working directory to\n\"%s\":\n%s",
                        directoryName, errnoText(errno));
  }
}

const char* ModelicaInternal_getcwd() {
  char path[fullPathSize];
  // A working directory longer than fullPathSize - 1 characters makes getcwd fail, and that
  // failure is reported here.
  if (!getcwd(path, sizeof path)) {
    ModelicaFormatError("Not possible to get current working directory:\n%s", errnoText(errno));
    return "";
  }
  toForwardSlashes(path);
  return poolCopy(path);
}
