#ifndef TVX_RUNTIME_HOMOTOPY_H
#define TVX_RUNTIME_HOMOTOPY_H

// homotopy() of generated code and the continuity check of differentiated
// if-then-else expressions. A null block means the template.

struct Did;

// lambda * actual + (1 - lambda) * simplified with the block's lambda; marks
// the block as using homotopy (also when lambda is 1).
double homotopyOperator(double actual, double simplified, Did* did);

// When enabled and time != initialTime, a value that jumped away from *memory
// by more than 0.001 * (|value| + 1 + |*memory|) is the runtime error
// "\nModel error - differentiated if-then-else was not continuous:\n %s\n
// Value jumped from %g to %g.\n" and *memory keeps the old value; otherwise
// *memory := value. Returns value.
double checkDerIfThenElse(int enabled, const char* text, double* memory, double value,
                          double time, double initialTime);

#endif
