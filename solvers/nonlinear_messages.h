// Debug texts of the nonlinear solver, sent to the model message sink.
#ifndef TVX_SOLVERS_NONLINEAR_MESSAGES_H
#define TVX_SOLVERS_NONLINEAR_MESSAGES_H

// The text as it stands.
void nlMessage(const char* text);

// A formatted text in the "C" locale (cut at 1000 characters).
void nlMessageFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text followed by a blank and the value ("%.16G").
void nlMessageValue(const char* text, double value);

#endif
