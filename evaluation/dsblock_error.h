#ifndef TVX_EVALUATION_DSBLOCK_ERROR_H
#define TVX_EVALUATION_DSBLOCK_ERROR_H

// Numbered errors of generated blocks: DSblock error number + 1 through
// dserru_ (diagnostics/block_errors.h) with message type severity + 1.
void reportDsblockError(int* number, const char* message, int* severity, int* integers,
                        double* reals, const char* text, int textLength);

#endif
