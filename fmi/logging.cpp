#include "fmi/logging.h"

#include <stdint.h>
#include <string.h>

#include "runtime/bounded_format.h"
#include "runtime/message_sink.h"

namespace {

thread_local Component* messageTarget = nullptr;

// Pending prefix characters. An end pointer outside this record's own buffer
// (a zeroed or copied record) counts as an empty prefix.
size_t pendingPrefix(Component* c) {
  uintptr_t begin = reinterpret_cast<uintptr_t>(c->logPrefix);
  uintptr_t end = reinterpret_cast<uintptr_t>(c->logPrefixEnd);
  if (end < begin || end > begin + logPrefixLimit) {
    util_clear_log_prefix(c);
    return 0;
  }
  return end - begin;
}

bool passes(const Component* c, fmi2Status status) {
  return c->loggingOn || status > fmi2OK;
}

}  // namespace

void util_clear_log_prefix(Component* c) {
  c->logPrefixEnd = c->logPrefix;
  c->logPrefix[0] = '\0';
}

void util_vlogger(Component* c, fmi2String instanceName, fmi2Status status, fmi2String category,
                  const char* format, va_list args) {
  if (!c || !passes(c, status)) return;
  char composed[logMessageLimit + 1];
  size_t pending = pendingPrefix(c);
  memcpy(composed, c->logPrefix, pending);
  composed[pending] = '\0';
  tvxVFormat(composed + pending, sizeof composed - pending, format, args);
  util_clear_log_prefix(c);

  char escaped[2 * logMessageLimit + 1];
  size_t n = 0;
  for (const char* p = composed; *p; ++p) {
    if (*p == '%') escaped[n++] = '%';
    escaped[n++] = *p;
  }
  escaped[n] = '\0';
  if (c->functions && c->functions->logger)
    c->functions->logger(c->functions->componentEnvironment, instanceName, status, category,
                         escaped);
}

void util_logger(Component* c, fmi2String instanceName, fmi2Status status, fmi2String category,
                 const char* format, ...) {
  va_list args;
  va_start(args, format);
  util_vlogger(c, instanceName, status, category, format, args);
  va_end(args);
}

void logLabel(Component* c, fmi2Status status, const char* format, const char* label) {
  util_logger(c, c->instanceName, status, "", format, label);
}

void util_buflogger(Component* c, fmi2String, fmi2Status status, fmi2String, const char* format,
                    ...) {
  if (!c || !passes(c, status)) return;
  size_t pending = pendingPrefix(c);
  size_t room = logPrefixLimit + 1 - pending;
  va_list args;
  va_start(args, format);
  int n = tvxVFormat(c->logPrefix + pending, room, format, args);
  va_end(args);
  if (n > 0 && static_cast<size_t>(n) < room) {
    c->logPrefixEnd = c->logPrefix + pending + n;
    return;
  }
  util_clear_log_prefix(c);
}

namespace {

// The sink of model and runtime messages (runtime/message_sink.h).
void sendToMessageTarget(const char* text, int immediate, int severity);

}  // namespace

Component* util_set_message_target(Component* c) {
  // The sink only matters while a target is set, so it is installed here.
  if (c) setMessageSink(sendToMessageTarget);
  Component* previous = messageTarget;
  messageTarget = c;
  return previous;
}

Component* util_message_target() { return messageTarget; }

namespace {

void sendToMessageTarget(const char* text, int immediate, int severity) {
  Component* target = messageTarget;
  if (!target) return;
  // '#' is doubled so that the importer does not read it as the start of a
  // variable reference; a doubled '#' is never split by the cut.
  char buffer[modelMessageLimit + 1];
  size_t n = 0;
  for (const char* p = text ? text : ""; *p; ++p) {
    size_t width = *p == '#' ? 2 : 1;
    if (n + width > modelMessageLimit) break;
    buffer[n++] = *p;
    if (width == 2) buffer[n++] = '#';
  }
  buffer[n] = '\0';
  fmi2Status status = severity == 0 ? fmi2OK : severity == 1 ? fmi2Warning : fmi2Error;
  if (immediate)
    util_logger(target, target->instanceName, status, "", "%s", buffer);
  else
    util_buflogger(target, target->instanceName, status, "", "%s", buffer);
}

}  // namespace
