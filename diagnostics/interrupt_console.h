// The interrupt console of a standalone simulation. Nothing in these
// libraries installs its signal handler, so no interrupt is ever pending.
#ifndef TVX_DIAGNOSTICS_INTERRUPT_CONSOLE_H
#define TVX_DIAGNOSTICS_INTERRUPT_CONSOLE_H

// Called by the nonlinear solver between its steps with its evaluation count
// and current iterate. Non-zero asks the solver to stop; 0 while no interrupt
// is pending.
int checkInterrupt(int evaluations, int n, const double* values, const char* const* names);

#endif
