#ifndef TVX_FMI_LOGGING_H
#define TVX_FMI_LOGGING_H

// Messages to the importer's logger, called as
// logger(componentEnvironment, instanceName, status, category, text). Messages
// at fmi2OK pass only while the instance's loggingOn is set. A message carries
// the instance's pending prefix text in front, is cut to 1022 characters and
// has every '%' doubled (the logger reads its text as a format).

#include <stdarg.h>

#include "fmi/component.h"
#include "fmi/fmi2_types.h"

enum {
  logMessageLimit = 1022,    // characters of one composed message
  logPrefixLimit = 254,      // characters of pending prefix text
  modelMessageLimit = 4095   // characters of one model message after '#' doubling
};

void util_logger(Component* c, fmi2String instanceName, fmi2Status status, fmi2String category,
                 const char* format, ...) __attribute__((format(printf, 5, 6)));
void util_vlogger(Component* c, fmi2String instanceName, fmi2Status status, fmi2String category,
                  const char* format, va_list args) __attribute__((format(printf, 5, 0)));

// A message whose only conversion is the label of the calling function.
void logLabel(Component* c, fmi2Status status, const char* format, const char* label);

// Adds formatted text to the prefix buffer; when it does not fit (or is empty)
// the whole pending prefix is dropped.
void util_buflogger(Component* c, fmi2String instanceName, fmi2Status status, fmi2String category,
                    const char* format, ...) __attribute__((format(printf, 5, 6)));

// Empties the prefix buffer (a new instance starts with it empty).
void util_clear_log_prefix(Component* c);

// The instance whose model code runs on the calling thread receives the
// messages of model and runtime code (the message sink of
// runtime/message_sink.h, installed by the first call). The evaluation callers set
// it right before an evaluation and put the previous one back right after.
// Returns the previous target.
Component* util_set_message_target(Component* c);
Component* util_message_target();

#endif
