// Profiling tables of the model's block timers (the template block's table,
// GetKorvanTimers in runtime/did.h): CPU time per block, and per function
// call and embedded FMU grouped by the dotted names of the timers.
#ifndef TVX_DIAGNOSTICS_BLOCK_TIMERS_H
#define TVX_DIAGNOSTICS_BLOCK_TIMERS_H

// Writes, through logMessage(0, ...), the block table (when block timers have
// calls) and the function and FMU table (when function timers have calls),
// with the smallest minimum time of a call subtracted as overhead. Timers of
// one function between two block timers are shown as one row; timers whose
// name holds "ConcealedExpression" are left out. Works on a copy: the model's
// timers are not changed.
void printBlockTimers();

#endif
