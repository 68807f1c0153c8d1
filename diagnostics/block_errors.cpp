/*
 * Turns numbered block errors into messages. dserru_ maps a number from 1001 to 1053 onto one of
 * the fixed format texts and falls back to text 0 for any other number. dserruFormat expands the
 * chosen text's %d, %e and %s conversions from the caller's integer, real and text arrays into a
 * bounded buffer. The result goes to the log output when that reaches the message type, otherwise
 * to TarvexMessageTarvexSev. dserruText gives read access to the table by index.
 */
#include "diagnostics/block_errors.h"

#include <ctype.h>
#include <string.h>

#include "runtime/c_locale.h"
#include "runtime/log_output.h"
#include "runtime/messages.h"

namespace {

// composedSize counts the terminating NUL, so at most 1999 characters survive. The table index of
// an accepted number is its distance above 1000.
enum {
  composedSize = 2000,
  firstNumber = 1001,
  lastNumber = 1053
};

// Indexed 0 to 53. Entry 0 is the fallback whose single %d receives the unknown number. The "No
// error text available" entries keep places for numbers without a message, so the index always
// equals the number minus 1000. The order of %d, %e and %s in a text fixes the order in which the
// caller fills the arrays; text 5, for example, takes one text and then four integers.
const char* const texts[] = {
    // 0
    "No error text available (wrong error number %d).\n",
    // 1
    "Error in DSblock %s, when calling subroutine blockB\n"
    "with iopt=2: Argument INFO(1) (= %d) has to be\n"
    "in the range 0 <= INFO(1) <= 3.\n",
    // 2
    "Error in DSblock %s, when calling subroutine blockB\n"
    "with iopt=2: Argument INFO(2) (= %d) has to be 0 or 1.\n",
    // 3
    "Error in DSblock %s, when calling subroutine blockB\n"
    "with iopt=2: Argument SIG(%d) = %d.\n"
    "Must be greater than or equal to zero.\n",
    // 4
    "Error in DSblock %s, when calling subroutine blockB\n"
    "with iopt=2: Argument DIM(%d) = %d.\n"
    "Must be greater than or equal to zero.\n",
    // 5
    "Error in DSblock %s, when calling subroutine blockB\n"
    "with iopt=2: Arguments DIM(1) (=%d), DIM(12) (=%d),\n"
    "DIM(13) (=%d) and DIM(14) (=%d) are not compatible\n"
    "to each other\n"
    "(if DIM(14) > 0, DIM(12)+DIM(13)+DIM(14) = DIM(1) required).\n",
    // 6
    "Error in DSblock %s, when calling subroutine blockB\n"
    "with iopt=2: Arguments DIM(1) (=%d), DIM(12) (=%d),\n"
    "DIM(13) (=%d) and DIM(15) (=%d) are not compatible\n"
    "to each other\n"
    "(if DIM(15) > 0, DIM(12)+DIM(13)+DIM(15) = DIM(1) required).\n",
    // 7
    "Error in DSblock %s, when calling subroutine blockB\n"
    "with iopt=2: Arguments DIM(1) (=%d), DIM(12) (=%d)\n"
    "and DIM(13) (=%d) are not compatible to each other\n"
    "(if DIM(14)=0 and DIM(15)=0, DIM(12)+DIM(13) = DIM(1) required).\n",
    // 8
    " Error in DSblock %s, when calling subroutine blockB\n"
    "with iopt=2: Argument INFO(3) (= %d) has to be 0 or 1.\n",
    // 9
    "Vector SUBNAM too short to hold all subroutine names of a DSblock.\n"
    "(dim(SUBNAM) = %d; required dimensions = %d).\n",
    // 10
    "Error should never occur:\n"
    "Block identifier IDBLO (= %d) is not in the range\n"
    "1 <= IDBLO <= %d.\n",
    // 11
    "DSblock %s is not defined.\n",
    // 12
    "No error text available (wrong error number 12).\n",
    // 13
    "No error text available (wrong error number 13).\n",
    // 14
    "No error text available (wrong error number 14).\n",
    // 15
    "Warning in DSblock utility subroutine BLO3DD:\n"
    "Argument TYPE (=%d) out of range.\n"
    "1 <= TYPE <= %d required. Call of BLO3DD is ignored.\n",
    // 16
    "Warning in DSblock utility subroutine BLO3DD:\n"
    "Argument DVAL (=%e) must be greater than 0.0D0\n"
    "for TYPE = %d. Call of BLO3DD is ignored.\n",
    // 17
    "Warning in DSblock utility subroutine BLO3DE:\n"
    "BLO3DE has to be called in blockB subroutine, if IOPT=3.\n"
    "Call of BLO3DE is ignored.\n",
    // 18
    "Warning in DSblock utility subroutine BLO3DE:\n"
    "Length of x-scaling vector (=%d) is wrong.\n"
    "Has to be %d. Call of BLO3DE is ignored.\n",
    // 19
    "Warning in DSblock utility subroutine BLO3DE:\n"
    "Argument TYPE (=%d) must be 1.\n"
    "Call of BLO3DE is ignored.\n",
    // 20
    "No error text available (wrong error number 20).\n",
    // 21
    "Warning in DSblock utility subroutine BLO3DI:\n"
    "Argument TYPE (=%d) has to be in the range\n"
    "1 <= TYPE <= 6 (other argument IVAL=%d).\n"
    "Call of BLO3DI is ignored.\n",
    // 22
    "Warning in DSblock utility subroutine BLO3DI:\n"
    "(TYPE = %d) Argument IVAL (=%d) > 0 required.\n"
    "Call of BLO3DI is ignored.\n",
    // 23
    "Warning in DSblock utility subroutine BLO3DI:\n"
    "(TYPE = %d) Argument IVAL (=%d) >= 0 required.\n"
    "Call of BLO3DI is ignored.\n",
    // 24
    "Warning in DSblock utility subroutine BLO3DI:\n"
    "(TYPE = %d) Argument IVAL (=%d) has to be 0 or 1.\n"
    "Call of BLO3DI is ignored.\n",
    // 25
    "Warning in DSblock utility subroutine BLO3DI:\n"
    "(TYPE = %d) Argument IVAL (=%d) has to be 1, 2 or 3.\n"
    "Call of BLO3DI is ignored.\n",
    // 26
    "Warning in DSblock utility subroutine BLO3DI:\n"
    "(TYPE = %d) Argument IVAL (=%d) has to be 2 or 3.\n"
    "Call of BLO3DI is ignored.\n",
    // 27
    "Warning in DSblock utility subroutine BLO3DI:\n"
    "(TYPE = %d) Argument IVAL (=%d) has to be >= 0.\n"
    "Call of BLO3DI is ignored.\n",
    // 28
    "No error text available (wrong error number 28).\n",
    // 29
    "No error text available (wrong error number 29).\n",
    // 30
    "No error text available (wrong error number 30).\n",
    // 31
    "Warning in DSblock utility subroutine BLO3UX:\n"
    "Argument GU (=%d) has to be 0, 1 or 2. GU = 1 assumed.\n",
    // 32
    "Warning in DSblock utility subroutine BLO3UX:\n"
    "Argument GXD (=%d) has to be 0 or 1. GXD = 1 assumed.\n",
    // 33
    "Warning in DSblock utility subroutine BLO3UX:\n"
    "Argument KXD (=%d) has to be 0 or 1. KXD = 1 assumed.\n",
    // 34
    "Warning in DSblock utility subroutine BLO3SID:\n"
    "Input argument TYPE (=%d) has to be 0, 1, 2, 3 or 4.\n"
    "Output arguments are set according to: DVAL=0.0D0, IERR=1.\n",
    // 35
    "Warning in DSblock utility subroutine BLO3SII:\n"
    "Input argument TYPE (=%d) has to be 1, 2 or 3.\n"
    "Output arguments are set according to: IVAL=0, IERR=1.\n",
    // 36
    "Warning in DSblock utility subroutine BLO3MD:\n"
    "Subroutine called at wrong place\n"
    "(number of already defined parameters: %d\n"
    " maximum number of parameters        : %d\n"
    " Type of parameter (must be 3)       : %d )\n"
    "Call of BLO3MD is ignored.\n",
    // 37
    "Warning in DSblock utility subroutine BLO3MI:\n"
    "Subroutine called at wrong place\n"
    "(number of already defined parameters: %d\n"
    " maximum number of parameters        : %d\n"
    " Type of parameter (must be 1)       : %d )\n"
    "Call of BLO3MI is ignored.\n",
    // 38
    "Error in DSblock utility subroutine BLO3Rx:\n"
    "Argument NDIM (= %d) of %s parameter %s is wrong.\n"
    "Must be in the range 1 <= NDIM <= 6.\n"
    "You have to modify your blockB subroutine correspondingly.\n",
    // 39
    "Error in DSblock utility subroutine BLO3Rx:\n"
    "Argument DIM(%d) = %d of %s parameter %s is wrong.\n"
    "Must be greater than zero.\n"
    "You have to modify your blockB subroutine correspondingly.\n",
    // 40
    "Error in DSblock utility subroutine BLO3Px/BLO3Rx:\n"
    "Definition of %s parameter %s is rejected, since all\n"
    "required %d parameters are already defined.\n"
    "You have to modify your blockB subroutine correspondingly.\n",
    // 41
    "Error in DSblock utility subroutine BLO3Rx:\n"
    "Definition of %s parameter %s with its\n"
    "%d array elements is rejected, since more\n"
    "parameter elements defined as required\n"
    "(number of already defined parameter elements: %d,\n"
    " maximum number of parameter elements        : %d).\n"
    "You have to modify your blockB subroutine correspondingly.\n",
    // 42
    "Error in DSblock, after subroutine blockB has been called\n"
    "with iopt=2: Not enough parameters defined\n"
    "(number of defined parameters          : %d,\n"
    " number of required parameters (SIG(6)): %d)\n",
    // 43
    "Error in DSblock, after subroutine blockB has been called\n"
    "with iopt=2: Not enough parameter elements defined\n"
    "(number of defined parameter elements : %d,\n"
    " number of required parameter elements: %d)\n",
    // 44
    "No error text available (wrong error number 44).\n",
    // 45
    "Error in DSblock utility subroutine BLO3Tx:\n"
    "Argument NDIM (= %d) of %s-signal %s is wrong.\n"
    "Must be in the range 1 <= NDIM <= 6.\n"
    "You have to modify your blockB subroutine correspondingly.\n",
    // 46
    "Error in DSblock utility subroutine BLO3Tx:\n"
    "Argument DIM(%d) = %d of %s-signal %s is wrong.\n"
    "Must be greater than zero.\n"
    "You have to modify your blockB subroutine correspondingly.\n",
    // 47
    "Error in DSblock utility subroutine BLO3Sx/BLO3Tx:\n"
    "Definition of %s-signal %s is rejected, since all\n"
    "required %d signals are already defined.\n"
    "You have to modify your blockB subroutine correspondingly.\n",
    // 48
    "Error in DSblock utility subroutine BLO3Sx:\n"
    "Definition of signal \"%s\" is rejected since for this signal\n"
    "category already %d elements defined, which is the maximum.\n"
    "You have to modify your blockB subroutine correspondingly.\n",
    // 49
    "No error text available (wrong error number 49).\n",
    // 50
    "No error text available (wrong error number 50).\n",
    // 51
    "Error in DSblock, after subroutine blockB has been called\n"
    "with iopt=2: Not enough %s-signals defined\n"
    "(number of defined signals : %d,\n"
    " number of required signals: %d)\n",
    // 52
    "Error in DSblock, after subroutine blockB has been called\n"
    "with iopt=2: Not enough %s-signal elements defined\n"
    "(number of defined signal elements : %d,\n"
    " number of required signal elements: %d)\n",
    // 53
    "Error in DSblock auxiliary subroutine BLOLUB:\n"
    "No more logical unit numbers available\n"
    "(maximum number of unit numbers: %d).\n",
};

// Derived from the initializer, so it is 54 here and follows any edit of the table; it bounds
// dserruText.
const int textCount = static_cast<int>(sizeof texts / sizeof texts[0]);

// The message under composition; what does not fit is cut.
struct Composed {
  // Always NUL-terminated at length.
  char text[composedSize];
  // Never exceeds composedSize - 1, which leaves the last byte for the NUL.
  size_t length;
};

// Copies at most the room left after reserving the NUL byte and drops the rest without notice.
// Example: with length 1995 and n 10, room is 4, so four bytes are copied, length becomes 1999 and
// text[1999] receives the NUL. Once the buffer is full, room is 0 and later calls only rewrite the
// NUL.
void put(Composed* out, const char* piece, size_t n) {
  const size_t room = sizeof out->text - 1 - out->length;
  if (n > room) n = room;
  memcpy(out->text + out->length, piece, n);
  out->length += n;
  out->text[out->length] = '\0';
}

// The piece must be NUL-terminated.
void putText(Composed* out, const char* piece) { put(out, piece, strlen(piece)); }

// A fixed-length text without its trailing white space; a NUL in last place
// is dropped instead and ends the trimming. The first character stays.
size_t trimmedLength(const char* text, size_t length) {
  // Examples: "ab  " with length 4 gives 2. "ab \0" gives 3, because dropping the NUL ends the
  // trimming and the blank before it stays. A length of 1 comes back unchanged even for a single
  // blank, and 0 stays 0.
  if (length > 1 && text[length - 1] == '\0') return length - 1;
  while (length > 1 && isspace(static_cast<unsigned char>(text[length - 1]))) --length;
  return length;
}

}  // namespace

// Out-of-range indices give null instead of reading past the table.
const char* dserruText(int index) {
  return index >= 0 && index < textCount ? texts[index] : nullptr;
}

void dserruFormat(int type, const char*, const char* format, const double* reals,
                  const int* integers, const char* text, int textLength) {
  // Composed has no initializer, so length and the first byte must be set before the first put.
  Composed out;
  out.length = 0;
  out.text[0] = '\0';
  // A null format composes an empty message, which is still written.
  for (const char* p = format ? format : ""; *p; ++p) {
    // A '%' as the very last character is copied as plain text, which also keeps the p[1] read
    // from going past the NUL.
    if (*p != '%' || p[1] == '\0') {
      put(&out, p, 1);
      continue;
    }
    // Moves p onto the conversion letter, so the loop's ++p continues after it.
    const char conversion = *++p;
    char number[64];
    // Each conversion advances its own array pointer, so successive %d read successive integers.
    // The arrays carry no length: the caller must supply at least as many values as the format has
    // conversions.
    if (conversion == 'd' && integers) {
      clocale_snprintf(number, sizeof number, "%d", *integers++);
      putText(&out, number);
    } else if (conversion == 'e' && reals) {
      clocale_snprintf(number, sizeof number, "%e", *reals++);
      putText(&out, number);
    } else if (conversion == 's' && text) {
      // Example with textLength 8 and text "NAME    OTHER   ": the first %s gives "NAME" and the
      // second gives "OTHER", because text moves on by 8 each time. strnlen also stops at a NUL
      // inside the trimmed part.
      if (textLength > 0) {
        const size_t kept = trimmedLength(text, static_cast<size_t>(textLength));
        put(&out, text, strnlen(text, kept));
        text += textLength;
      } else if (textLength == 0) {
        putText(&out, text);
        text += strlen(text) + 1;
      }
    } else {
      // Copies the '%' and the letter verbatim and advances no argument pointer. This covers
      // unknown letters, "%%" (which stays two characters) and conversions whose array is null.
      put(&out, p - 1, 2);
    }
  }
  // A model library opens no log stream: there the error goes to the
  // importer, never silently nowhere.
  if (logOutputReaches(type))
    logMessage(type, out.text);
  else
    TarvexMessageTarvexSev(type == 1 ? 1 : type == 2 ? 2 : 0, out.text);
}

void dserru_(const int* type, const int* number, const double* reals, const int* integers,
             const char* text, int textLength) {
  // Null pointers read as 0, so a missing type writes plain text and a missing number takes the
  // fallback.
  const int messageType = type ? *type : 0;
  const int n = number ? *number : 0;
  // Example: 1001 selects texts[1] and 1053 selects texts[53]. Any other value, including 0 and
  // 1000, prints texts[0] with &n as the integer array, so its %d shows the offending number and
  // the caller's integers go unused.
  if (n >= firstNumber && n <= lastNumber)
    dserruFormat(messageType, "dserru_", texts[n - 1000], reals, integers, text, textLength);
  else
    dserruFormat(messageType, "dserru_", texts[0], reals, &n, text, textLength);
}
