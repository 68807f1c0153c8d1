#ifndef TVX_RUNTIME_MODELICA_BRIDGES_H
#define TVX_RUNTIME_MODELICA_BRIDGES_H

// The Modelica utility functions as compiled Modelica functions call them:
// several outputs come back as one record, String arrays as array values of
// the calling thread's pools.

#include "runtime/array_types.h"

struct ReadLineResult {
  const char* line;
  int endOfFile;
};

struct GetenvResult {
  const char* value;
  int exist;
};

struct ScanIntegerResult {
  int nextIndex;
  int value;
};

struct ScanRealResult {
  int nextIndex;
  double value;
};

// Also the result of scanning an identifier.
struct ScanStringResult {
  int nextIndex;
  const char* value;
};

ReadLineResult bridgeReadLine(const char* fileName, int lineNumber);
// All lines of the file.
StringArray bridgeReadFile(const char* fileName);
// With "ModelicaInternal_getenv" on the stack of function names for the call.
GetenvResult bridgeGetenv(const char* name, int convertToSlash);
StringArray bridgeReadDirectory(const char* directory, int nFiles);
ScanIntegerResult bridgeScanInteger(const char* string, int startIndex, int unsignedNumber);
ScanRealResult bridgeScanReal(const char* string, int startIndex, int unsignedNumber);
ScanStringResult bridgeScanString(const char* string, int startIndex);
ScanStringResult bridgeScanIdentifier(const char* string, int startIndex);

#endif
