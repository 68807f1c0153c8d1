#ifndef TVX_FMI_MESSAGE_SINK_H
#define TVX_FMI_MESSAGE_SINK_H

// The one door through which model and runtime code reach the importer's
// logger: the text goes to the instance under evaluation on the calling
// thread, and is dropped when there is none. immediate 0 collects the text in
// the instance's prefix buffer for its next message instead of sending it.
// Severity 0 is sent as fmi2OK, 1 as fmi2Warning, anything else as fmi2Error.
void fmu_logger(const char* text, int immediate, int severity);

#endif
