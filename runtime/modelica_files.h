#ifndef TVX_RUNTIME_MODELICA_FILES_H
#define TVX_RUNTIME_MODELICA_FILES_H

// File and directory functions of the Modelica utility library
// (Modelica.Utilities.Files, Internal). Failures are runtime errors whose
// texts end with the C library's text for errno; files and directory listings
// are closed before an error is raised. Returned paths are simple strings of
// the calling thread with '/' as separator; where no evaluation takes an error
// they are "".

// File type codes of ModelicaInternal_stat.
enum { fileTypeNoFile = 1, fileTypeRegular = 2, fileTypeDirectory = 3, fileTypeSpecial = 4 };

// The type code of name; an unreadable name is tried once more as a bare
// drive ("C:" with a backslash) or without a trailing separator.
int getFileType(const char* name);

void ModelicaInternal_mkdir(const char* directoryName);
void ModelicaInternal_rmdir(const char* directoryName);
int ModelicaInternal_stat(const char* name);
void ModelicaInternal_rename(const char* oldName, const char* newName);
void ModelicaInternal_removeFile(const char* file);
// Copies a regular file to a name that does not exist yet. A copy that cannot
// be completed is reported and its partial target removed.
void ModelicaInternal_copyFile(const char* oldFile, const char* newFile);
// The nFiles entries of directory other than "." and "..", in listing order,
// into names[0..nFiles-1]; a different number of entries is an error.
void ModelicaInternal_readDirectory(const char* directory, int nFiles, const char** names);
int ModelicaInternal_getNumberOfFiles(const char* directory);
// The absolute path of name (which need not exist); a '/' ending name keeps
// it. At most fullPathSize - 1 characters.
const char* ModelicaInternal_fullPathName(const char* name);
// A fresh name in the temporary directory under which no file exists.
const char* ModelicaInternal_temporaryFileName();
void ModelicaInternal_chdir(const char* directoryName);
const char* ModelicaInternal_getcwd();

enum { fullPathSize = 1024 };  // path buffers of fullPathName and getcwd

#endif
