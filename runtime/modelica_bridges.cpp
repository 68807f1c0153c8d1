/*
 * Turns the Modelica utility calls that hand back several outputs through pointers into functions
 * that return one record, and fills String arrays as StringArray values. Each wrapper makes one
 * call to the underlying routine and copies that call's outputs into the record field by field.
 */
#include "runtime/modelica_bridges.h"

#include "runtime/array_values.h"
#include "runtime/modelica_files.h"
#include "runtime/modelica_streams.h"
#include "runtime/modelica_strings.h"
#include "runtime/modelica_system.h"
#include "runtime/temporary_pools.h"
#include "runtime/thread_data.h"

ReadLineResult bridgeReadLine(const char* fileName, int lineNumber) {
  ReadLineResult r;
  r.line = ModelicaInternal_readLine(fileName, lineNumber, &r.endOfFile);
  return r;
}

StringArray bridgeReadFile(const char* fileName) {
  const int n = ModelicaInternal_countLines(fileName);
  // The line count sizes an array of empty strings, which readFile then fills in order. When
  // StringFill gives no data, the read is skipped and the array is returned as it is.
  StringArray lines = StringFill("", 1, n);
  if (lines.data) ModelicaInternal_readFile(fileName, lines.data, static_cast<size_t>(n));
  return lines;
}

GetenvResult bridgeGetenv(const char* name, int convertToSlash) {
  GetenvResult r = {"", 0};
  ThreadData* td = ZUL_GetThreadData();
  // The node lives in this frame and is linked in front of the current stack. Restoring node.next
  // after the call unlinks it again. With no thread data the call runs without it.
  FunctionStackNode node = {"ModelicaInternal_getenv", td ? td->functionStack : nullptr};
  if (td) td->functionStack = &node;
  ModelicaInternal_getenv(name, convertToSlash, &r.value, &r.exist);
  if (td) td->functionStack = node.next;
  return r;
}

StringArray bridgeReadDirectory(const char* directory, int nFiles) {
  // The result array is made before the mark so that restoring it keeps the
  // array; the names themselves live in the simple-string pool.
  StringArray names = StringFill("", 1, nFiles);
  const Mark mark = PushMark();
  if (names.data) ModelicaInternal_readDirectory(directory, nFiles, names.data);
  RestoreMark(mark);
  return names;
}

ScanIntegerResult bridgeScanInteger(const char* string, int startIndex, int unsignedNumber) {
  ScanIntegerResult r;
  ModelicaStrings_scanInteger(string, startIndex, unsignedNumber, &r.nextIndex, &r.value);
  return r;
}

ScanRealResult bridgeScanReal(const char* string, int startIndex, int unsignedNumber) {
  ScanRealResult r;
  ModelicaStrings_scanReal(string, startIndex, unsignedNumber, &r.nextIndex, &r.value);
  return r;
}

ScanStringResult bridgeScanString(const char* string, int startIndex) {
  ScanStringResult r;
  ModelicaStrings_scanString(string, startIndex, &r.nextIndex, &r.value);
  return r;
}

ScanStringResult bridgeScanIdentifier(const char* string, int startIndex) {
  ScanStringResult r;
  ModelicaStrings_scanIdentifier(string, startIndex, &r.nextIndex, &r.value);
  return r;
}
