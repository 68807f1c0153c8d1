#include "runtime/modelica_streams.h"

#include <errno.h>
#include <string.h>

#include "runtime/modelica_file_cache.h"
#include "runtime/modelica_utilities.h"

namespace {

// Lines are read into this buffer first; longer ones are read a second time
// from their start.
enum { lineBufferSize = 200 };

enum LineStatus {
  lineRead,
  lineAtEnd,       // nothing left: the stream is at its end
  lineNoRoom,      // the simple-string pool has no room for the line
  lineReposition,  // going back to the start of a long line failed
  lineShortRead,   // the second reading of a long line came up short
  lineReadError    // the stream reported an error
};

struct LineResult {
  LineStatus status;
  const char* text;
  int error;  // errno of a failure
};

// Reads the line at the stream's position up to "\n" or the end of the file,
// without the line end and one trailing "\r".
LineResult readOneLine(FILE* fp) {
  LineResult r = {lineRead, "", 0};
  errno = 0;
  const long start = ftell(fp);
  const int startError = errno;
  char buffer[lineBufferSize];
  size_t length = 0;
  int last = 0;
  int c = getc(fp);
  if (c == EOF && !ferror(fp)) {
    r.status = lineAtEnd;
    return r;
  }
  while (c != EOF && c != '\n') {
    if (length < lineBufferSize) buffer[length] = static_cast<char>(c);
    ++length;
    last = c;
    c = getc(fp);
  }
  if (ferror(fp)) {
    r.status = lineReadError;
    r.error = errno ? errno : EIO;
    return r;
  }
  if (length > 0 && last == '\r') --length;
  char* line = ModelicaAllocateStringWithErrorReturn(length);
  if (!line) {
    r.status = lineNoRoom;
    return r;
  }
  if (length <= lineBufferSize) {
    memcpy(line, buffer, length);
  } else {
    if (start < 0 || fseek(fp, start, SEEK_SET) != 0) {
      r.status = lineReposition;
      r.error = start < 0 ? (startError ? startError : EIO) : (errno ? errno : EIO);
      return r;
    }
    if (fread(line, 1, length, fp) != length) {
      r.status = lineShortRead;
      r.error = errno ? errno : EIO;
      return r;
    }
    // The rest of the line: a "\r" and the line end.
    while ((c = getc(fp)) != EOF && c != '\n') {
    }
  }
  line[length] = '\0';
  r.text = line;
  return r;
}

}  // namespace

FILE* ModelicaStreams_openFileForReading(const char* fileName, int startLine) {
  int line = 0;
  FILE* fp = takeCachedFile(fileName, &line);
  int skip = startLine > 0 ? startLine : 0;
  if (fp) {
    if (startLine > 0 && startLine >= line) {
      skip = startLine - line;
    } else if (fseek(fp, 0, SEEK_SET) != 0) {
      fclose(fp);
      fp = nullptr;
    } else {
      clearerr(fp);
    }
  }
  if (!fp) {
    fp = fopen(fileName ? fileName : "", "r");
    if (!fp) {
      ModelicaFormatError("Not possible to open file \"%s\" for reading:\n%s\n",
                          fileName ? fileName : "", strerror(errno));
      return nullptr;
    }
  }
  for (int k = 0; k < skip; ++k) {
    int c;
    while ((c = getc(fp)) != EOF && c != '\n') {
    }
    if (c == EOF) break;
  }
  return fp;
}

FILE* ModelicaStreams_openFileForWriting(const char* fileName) {
  if (!fileName || fileName[0] == '\0') {
    ModelicaFormatError("fileName is an empty string.\nOpening of file is aborted\n");
    return nullptr;
  }
  forgetCachedFile(fileName);
  FILE* fp = fopen(fileName, "a");
  if (!fp) {
    ModelicaFormatError("Not possible to open file \"%s\" for writing:\n%s\n", fileName,
                        strerror(errno));
    return nullptr;
  }
  return fp;
}

void ModelicaStreams_closeFile(const char* fileName) { forgetCachedFile(fileName); }

void ModelicaInternal_print(const char* string, const char* fileName) {
  string = StringNotNull(string);
  if (!fileName || fileName[0] == '\0') {
    ModelicaFormatMessage("%s\n", string);
    return;
  }
  FILE* fp = ModelicaStreams_openFileForWriting(fileName);
  if (!fp) return;
  bool written = fputs(string, fp) >= 0 && fputs("\n", fp) >= 0;
  int error = written ? 0 : errno;
  // A failing close loses what was buffered: that is a failed write too.
  if (fclose(fp) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    ModelicaFormatError("Error when writing string to file \"%s\":\n%s\n", fileName,
                        strerror(error ? error : EIO));
  }
}

int ModelicaInternal_countLines(const char* fileName) {
  FILE* fp = ModelicaStreams_openFileForReading(fileName, 0);
  if (!fp) return 0;
  int lines = 0;
  int previous = '\n';
  int c;
  while ((c = getc(fp)) != EOF) {
    if (previous == '\n') ++lines;
    previous = c;
  }
  fclose(fp);
  return lines;
}

void ModelicaInternal_readFile(const char* fileName, const char** lines, size_t nLines) {
  FILE* fp = ModelicaStreams_openFileForReading(fileName, 0);
  if (!fp) return;
  for (size_t i = 1; i <= nLines; ++i) {
    const LineResult r = readOneLine(fp);
    const unsigned long number = static_cast<unsigned long>(i);
    switch (r.status) {
      case lineRead:
      case lineAtEnd:
        lines[i - 1] = r.text;
        continue;
      case lineNoRoom:
        fclose(fp);
        ModelicaFormatError(
            "Not enough memory to allocate string for reading line %lu from file\n\"%s\".\n"
            "(this file contains %lu lines)\n",
            number, fileName, static_cast<unsigned long>(nLines));
        return;
      case lineShortRead:
        fclose(fp);
        ModelicaFormatError("Error when reading line %lu from file\n\"%s\"\n", number, fileName);
        return;
      case lineReposition:
      case lineReadError:
        fclose(fp);
        ModelicaFormatError("Error when reading line %lu from file\n\"%s\":\n%s\n", number,
                            fileName, strerror(r.error));
        return;
    }
  }
  fclose(fp);
}

const char* ModelicaInternal_readLine(const char* fileName, int lineNumber, int* endOfFile) {
  *endOfFile = 0;
  if (lineNumber < 1) {
    // The cache counts lines from 1; anything else would desynchronise it.
    *endOfFile = 1;
    ModelicaFormatError("Error when reading line %i from file\n\"%s\":\n%s", lineNumber,
                        fileName ? fileName : "", strerror(EINVAL));
    return "";
  }
  FILE* fp = ModelicaStreams_openFileForReading(fileName, lineNumber - 1);
  if (!fp) {
    *endOfFile = 1;
    return "";
  }
  const LineResult r = readOneLine(fp);
  if (r.status == lineRead) {
    cacheFileForReading(fp, fileName, lineNumber);
    return r.text;
  }
  fclose(fp);
  forgetCachedFile(fileName);
  *endOfFile = 1;  // also on a failure, for callers that read on when no evaluation jumps
  if (r.status == lineNoRoom) {
    ModelicaFormatError("Not enough memory to allocate string for reading line.");
  } else if (r.status != lineAtEnd) {
    ModelicaFormatError("Error when reading line %i from file\n\"%s\":\n%s", lineNumber, fileName,
                        strerror(r.error));
  }
  return "";
}
