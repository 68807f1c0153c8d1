#ifndef TVX_RUNTIME_MESSAGE_SINK_H
#define TVX_RUNTIME_MESSAGE_SINK_H

// The one door through which model and runtime code reach the importer's
// logger. The runtime defines the door; the FMI layer installs the sink behind
// it, which sends the text to the instance under evaluation on the calling
// thread. Without a sink, or without an instance, the text is dropped.
// immediate 0 collects the text in the instance's prefix buffer for its next
// message instead of sending it. Severity 0 is information, 1 a warning,
// anything else an error.

typedef void MessageSink(const char* text, int immediate, int severity);

// Installs sink (null: messages are dropped).
void setMessageSink(MessageSink* sink);

void fmu_logger(const char* text, int immediate, int severity);

#endif
