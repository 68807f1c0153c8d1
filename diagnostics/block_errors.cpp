#include "diagnostics/block_errors.h"

#include <string.h>

#include "runtime/bounded_format.h"
#include "runtime/messages.h"

namespace {

enum { blockErrorTextLimit = 1000 };

// Severity of the message sink for a message type.
int severityOf(int type) { return type == 1 ? 1 : type == 2 ? 2 : 0; }

}  // namespace

void dserru_(int* type, int* number, double*, int*, const char* text, int textLength) {
  size_t length = 0;
  if (text) {
    length = textLength > 0 ? strnlen(text, (size_t)textLength) : strlen(text);
    while (length > 1 && (text[length - 1] == ' ' || text[length - 1] == '\t')) --length;
  }
  if (length > blockErrorTextLimit) length = blockErrorTextLimit;
  char message[blockErrorTextLimit + 64];
  const int n = number ? *number : 0;
  if (length)
    tvxFormat(message, sizeof message, "DSblock error %d: %.*s", n, (int)length, text);
  else
    tvxFormat(message, sizeof message, "DSblock error %d", n);
  TarvexMessageTarvexSev(severityOf(type ? *type : 0), message);
}
