#include "runtime/event_log.h"

void eventLogSetExpression(int, const char*, const char*) {}

void eventLogWrite(int, double, int, const char*, int, double) {}
