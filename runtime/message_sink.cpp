/*
 * Keeps one atomic process-wide sink pointer; fmu_logger forwards each message to the last
 * installed sink, or drops it when null.
 */
#include "runtime/message_sink.h"

#include <atomic>

namespace {

std::atomic<MessageSink*> installedSink{nullptr};

}  // namespace

void setMessageSink(MessageSink* sink) { installedSink.store(sink, std::memory_order_release); }

void fmu_logger(const char* text, int immediate, int severity) {
  MessageSink* sink = installedSink.load(std::memory_order_acquire);
  if (sink) sink(text, immediate, severity);
}
