/*
 * Maps a generated block's error number and severity onto dserru_ by adding one to each, with null
 * pointers counting as 0; for example, number 5 with severity 1 becomes error 6 with message type
 * 2.
 */
#include "evaluation/dsblock_error.h"

#include "diagnostics/block_errors.h"

void reportDsblockError(int* number, const char*, int* severity, int* integers, double* reals,
                        const char* text, int textLength) {
  int type = (severity ? *severity : 0) + 1;
  int reported = (number ? *number : 0) + 1;
  dserru_(&type, &reported, reals, integers, text, textLength);
}
