#ifndef TVX_RUNTIME_LOG_OUTPUT_H
#define TVX_RUNTIME_LOG_OUTPUT_H

// The runtime's text output to the streams of the run record
// (runtime/runtime_record.h). Message types: 0 plain text to the standard
// stream; 1 warning and 2 error, both to the log stream; 3 and above plain text
// to the standard stream with a line end after it.

// Writes text unchanged (no line end added): to the record's redirect when one
// is set (returning its result), else, unless output is suppressed, to the
// stream of the type when it is open. Without the line prefix the text also
// goes to the process's standard output (once, when the stream is that one);
// with it every line starts with "programName | ". Returns 0 but for a
// redirect.
int writeLog(int type, const char* text);
// Whether writeLog delivers text of this type anywhere (a redirect, or an open
// stream while output is not suppressed).
int logOutputReaches(int type);

// A warning or error header ("\n... Warning message from %s\n",
// "\n... Error message from %s\n"), the text, and for every type but 0 a line
// end. Returns what writing the text returned.
int logMessage(int type, const char* text);

// Closes the log stream unless the log file is named "nolog" (the standard
// stream is cleared when it is the same stream), closes an event-log file the
// run opened, and unless mode is 2 flushes every open output stream.
void closeLogFile(int mode);

// The record's program name.
const char* programName();

// The first min(length, 998) characters of a length-counted text (a NUL ends it
// earlier; a negative length is taken as 0) with a line end after them, as a
// message of *type (writeMessageN: type 0).
void writeMessageTypeN(const int* type, const char* text, int length);
void writeMessageN(const char* text, int length);

#endif
