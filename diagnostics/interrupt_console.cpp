#include "diagnostics/interrupt_console.h"

int checkInterrupt(int, int, const double*, const char* const*) { return 0; }
