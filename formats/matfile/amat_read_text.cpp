// "#1" text matrices: declarations, numbers between comments, and
// character rows with their escapes.

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "formats/matfile/amat_internal.h"
#include "runtime/c_locale.h"

namespace {

// A declaration line is read up to this many characters.
const int kDeclarationLength = 199;

// Sets the message from the file's path and the offending line, each cut to 400 characters, and
// returns amatReadFailed; every malformed declaration ends here.
int declarationFailed(const AmatGetFile* file, const char* line) {
  amatSetMessage(
      "Error scanning the following declaration on file \"%.400s\":\n%.400s"
      "Expected is: <type> <name> (<row_dimension>, <column_dimension>)\n"
      "where <type> is \"integer\", \"real\", \"double\" or \"char\" and\n"
      "<name> is the name of the matrix.\n",
      file->path, line);
  return amatReadFailed;
}

// Maps the declaration's first word to a type by exact, case-sensitive comparison against the four
// entries; on a miss *type is left untouched and false is returned.
bool typeOfWord(const char* word, AmatType* type) {
  static const struct {
    const char* word;
    AmatType type;
  } kWords[] = {{"int", integerMatrix},
                {"float", realMatrix},
                {"double", doubleMatrix},
                {"char", charMatrix}};
  for (const auto& w : kWords) {
    if (strcmp(word, w.word) == 0) {
      *type = w.type;
      return true;
    }
  }
  return false;
}

// Only bounds the value to the int32_t range, so the narrowing casts in amatReadTextHeader keep it
// unchanged.
bool fitsDimension(long long v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Reports the failure against the target's dimensions and passes rc through, so the caller's
// choice between end of file and failure is kept.
int numbersFailed(const AmatGetFile* file, const AmatMatrix* target, int rc) {
  amatNumericDataFailed(file, target->nrow, target->ncol);
  return rc;
}

// Numbers are read with i outer and j inner, so the text lists a matrix row by row whatever its
// storage. Row matrices start at firstRow, letting a caller resume a partly read matrix; every
// other type starts at row 0.
int readNumbers(AmatGetFile* file, AmatMatrix* target, int firstRow) {
  bool rows = target->type == realRowMatrix || target->type == doubleRowMatrix;
  for (int32_t i = rows ? firstRow : 0; i < target->nrow; i++) {
    for (int32_t j = 0; j < target->ncol; j++) {
      // The end of the file here is reported as such, not as a bad number.
      if (amatSkipComments(file) != amatReadOk) return amatReadFailed;
      double v;
      int items;
      // A realMatrix is scanned as float and then widened, so each value is rounded to float
      // precision; every other type is scanned as double.
      if (target->type == realMatrix) {
        float f;
        items = clocale_fscanf_float(file->stream, &f);
        v = f;
      } else {
        items = clocale_fscanf_double(file->stream, &v);
      }
      // A failed scan counts as the end of the file when the stream's end flag is set, and as a
      // bad number otherwise.
      if (items != 1) {
        return numbersFailed(file, target, feof(file->stream) ? amatReadEnd : amatReadFailed);
      }
      amatStoreElement(target, i, j, v);
    }
  }
  return amatReadOk;
}

// One line into buffer (size bytes): 1 read, 0 at end of file, -1 on a read
// error. The newline is dropped, and what does not fit is skipped.
int readLine(FILE* stream, char* buffer, size_t size) {
  // One byte is always kept for the NUL, so at most size - 1 characters are stored; the rest of a
  // longer line is consumed and dropped.
  size_t n = 0;
  int c;
  while ((c = getc(stream)) != EOF && c != '\n') {
    if (n + 1 < size) buffer[n++] = static_cast<char>(c);
  }
  buffer[n] = '\0';
  // A last line cut short by the end of the file still counts as read. Only an end with nothing
  // read gives 0, or -1 when the stream's error flag is set; an empty line between two newlines
  // gives 1 and an empty buffer.
  if (c == EOF && n == 0) return ferror(stream) ? -1 : 0;
  return 1;
}

// Each row is one line, unescaped and copied to the heap; on success ncol becomes the length of
// the longest unescaped row.
int readRows(AmatGetFile* file, AmatMatrix* target, int64_t remaining) {
  const AmatMatrix* h = &file->header;
  char** rows = static_cast<char**>(target->data);
  // Clearing the pointers first lets the failure path free every slot, including rows never
  // reached.
  memset(rows, 0, sizeof(char*) * static_cast<size_t>(target->nrow));
  // Room for a row of ncol characters, all escaped; a line never holds more
  // than the rest of the file.
  int64_t room = 2 * static_cast<int64_t>(target->ncol);
  if (remaining >= 0 && remaining < room) room = remaining;
  // Two bytes more than room, one of them for the NUL. Example: ncol 10 with remaining negative
  // (unknown) gives room 20 and size 22, so readLine keeps up to 21 characters.
  size_t size = static_cast<size_t>(room) + 2;
  char* line = static_cast<char*>(malloc(size));
  int rc = amatReadOk;
  int32_t longest = 0;
  if (!line) {
    amatSetMessage(
        "Error when reading text matrix \"%.400s(%d,%d)\" from file \"%.400s\",\n"
        "since it is not possible to allocate storage for\n%d characters.\n",
        h->name, h->nrow, h->ncol, file->path, static_cast<int>(size));
    return amatReadFailed;
  }
  for (int32_t i = 0; i < target->nrow && rc == amatReadOk; i++) {
    if (readLine(file->stream, line, size) != 1) {
      // A missing line, whether at end of file or after a read error, fails the whole matrix, and
      // the copied rows are then freed and cleared.
      amatTextDataFailed(file, h->nrow, h->ncol, amatReadErrorText(file->stream, errno));
      rc = amatReadFailed;
      break;
    }
    // Unescaping only shortens the text, in place, so the copy made next holds exactly the final
    // row.
    amatUnescape(line);
    rows[i] = strdup(line);
    if (!rows[i]) {
      amatSetMessage(
          "Error when reading text matrix \"%.400s(%d,%d)\" from file \"%.400s\",\n"
          "since it is not possible to allocate storage for\n%d characters.\n",
          h->name, h->nrow, h->ncol, file->path, static_cast<int>(strlen(line) + 1));
      rc = amatReadFailed;
      break;
    }
    int32_t length = static_cast<int32_t>(strlen(rows[i]));
    if (length > longest) longest = length;
  }
  free(line);
  if (rc != amatReadOk) {
    for (int32_t i = 0; i < target->nrow; i++) free(rows[i]);
    memset(rows, 0, sizeof(char*) * static_cast<size_t>(target->nrow));
    return rc;
  }
  target->ncol = longest;
  return amatReadOk;
}

}  // namespace

// Consumes whitespace and whole "#" comments up to their newline, then pushes the first other
// character back so the next scan starts on it. Reaching the end first sets a message and gives
// amatReadEnd, or amatReadFailed when the stream reports an error.
int amatSkipComments(AmatGetFile* file) {
  FILE* stream = file->stream;
  for (;;) {
    int c = getc(stream);
    if (c == '#') {
      while (c != '\n' && c != EOF) c = getc(stream);
    }
    if (c == EOF) {
      bool atEnd = !ferror(stream);
      amatSetMessage("Error reading matrix header from file \"%.400s\":\n%.400s\n", file->path,
                     atEnd ? "End-of-File reached" : amatErrorText(errno));
      return atEnd ? amatReadEnd : amatReadFailed;
    }
    if (!clocale_isspace(c)) {
      ungetc(c, stream);
      return amatReadOk;
    }
  }
}

void amatUnescape(char* text) {
  char* out = text;
  for (const char* in = text; *in; in++) {
    if (in[0] == '\\' && (in[1] == 'n' || in[1] == '\\')) {
      *out++ = in[1] == 'n' ? '\n' : '\\';
      in++;
    } else {
      *out++ = *in;
    }
  }
  *out = '\0';
}

// With requiredName set, a declaration for another name is refused and the header's name is left
// as it is; without it, the scanned name is copied into the header. Type and dimensions change
// only when every check passes.
int amatReadTextHeader(AmatGetFile* file, const char* requiredName) {
  int rc = amatSkipComments(file);
  if (rc != amatReadOk) return rc;
  char line[kDeclarationLength + 1];
  // fgets keeps at most kDeclarationLength characters; the rest of a longer line stays in the
  // stream.
  if (!fgets(line, sizeof line, file->stream)) {
    bool atEnd = !ferror(file->stream);
    amatSetMessage("Error reading matrix header from file \"%.400s\":\n%.400s\n", file->path,
                   atEnd ? AMAT_EOF_TEXT : amatErrorText(errno));
    return atEnd ? amatReadEnd : amatReadFailed;
  }
  // A type word of up to 10 characters, a name of up to 100 ended by a
  // blank, a tab or "(", then "(rows,columns)".
  char word[11];
  char name[101];
  long long nrow = 0, ncol = 0;
  AmatType type = voidMatrix;
  int items = clocale_sscanf4(line, "%10s %100[^( \t](%lld,%lld)", word, name, &nrow, &ncol);
  // Fewer than four converted items, an unknown type word or a dimension outside int32_t all count
  // as a malformed declaration.
  if (items < 4 || !typeOfWord(word, &type) || !fitsDimension(nrow) || !fitsDimension(ncol)) {
    return declarationFailed(file, line);
  }
  AmatMatrix* h = &file->header;
  if (requiredName && strcmp(requiredName, name) != 0) {
    amatSetMessage(
        "Error scanning the following declaration on file \"%.400s\":\n%.400s"
        "Name of matrix is wrong, should be \"%.400s\".\n",
        file->path, line, requiredName);
    // Unlike a failure, amatReadRefused tells the caller the declaration was well formed but names
    // another matrix.
    return amatReadRefused;
  }
  if (!requiredName) {
    h->name = strdup(name);
    if (!h->name) {
      amatSetMessage(
          "Error when reading matrix from file \"%.400s\",\n"
          "because it is not possible to allocate storage for\n"
          "the matrix name (length = %d)\n:%.400s\n",
          file->path, static_cast<int>(strlen(name) + 1), amatErrorText(errno));
      return amatReadFailed;
    }
  }
  h->type = type;
  h->nrow = static_cast<int32_t>(nrow);
  h->ncol = static_cast<int32_t>(ncol);
  return amatReadOk;
}

// remaining only bounds the line buffer of character matrices; firstRow only matters for row
// matrices.
int amatReadTextData(AmatGetFile* file, AmatMatrix* target, int firstRow, int64_t remaining) {
  if (target->type == charMatrix) return readRows(file, target, remaining);
  return readNumbers(file, target, firstRow);
}
