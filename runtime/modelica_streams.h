#ifndef TVX_RUNTIME_MODELICA_STREAMS_H
#define TVX_RUNTIME_MODELICA_STREAMS_H

// Stream functions of the Modelica utility library (Modelica.Utilities.Streams):
// printing to the log or a file, counting and reading lines. Reading line by
// line keeps the file open in the cache (runtime/modelica_file_cache.h), so
// lines 1, 2, 3 ... are read without reopening or skipping; a jump backwards
// rewinds. Failures are runtime errors; every stream is closed before one is
// raised. Where no evaluation takes the error, a function returns "" (or null,
// or 0).

#include <stddef.h>
#include <stdio.h>

// An empty file name prints string and "\n" as a buffered message; otherwise
// both are appended to the file.
void ModelicaInternal_print(const char* string, const char* fileName);
// Every character that starts a line counts one: a last line without "\n"
// counts, a final "\n" adds none.
int ModelicaInternal_countLines(const char* fileName);
// Lines 1..nLines into lines[0..nLines-1]; the file is closed, not cached.
void ModelicaInternal_readFile(const char* fileName, const char** lines, size_t nLines);
// Line lineNumber (from 1) without its line end (and one trailing "\r");
// beyond the last line "" with *endOfFile 1, and the file is forgotten.
const char* ModelicaInternal_readLine(const char* fileName, int lineNumber, int* endOfFile);

void ModelicaStreams_closeFile(const char* fileName);
// The file, positioned behind startLine lines: the cached stream when there is
// one (the caller owns it now), else newly opened.
FILE* ModelicaStreams_openFileForReading(const char* fileName, int startLine);
// Opened for appending, after forgetting the name in the cache.
FILE* ModelicaStreams_openFileForWriting(const char* fileName);

#endif
