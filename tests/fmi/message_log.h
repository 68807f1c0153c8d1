// A logger callback that records every message of the test instances, and a
// search over what it recorded; tests clear the record when they start.
#ifndef TVX_TESTS_FMI_MESSAGE_LOG_H
#define TVX_TESTS_FMI_MESSAGE_LOG_H

#include <string>
#include <vector>

#include "fmi/fmi2_types.h"

namespace fmitest {

struct Message {
  fmi2Status status;
  std::string text;
};
inline std::vector<Message> messages;

// The tests log no '%', so the doubled form is the text itself.
inline void recordLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status status, fmi2String,
                         fmi2String message, ...) {
  messages.push_back({status, message});
}

inline bool logged(const std::string& text, fmi2Status status) {
  for (const Message& m : messages)
    if (m.text == text && m.status == status) return true;
  return false;
}

}  // namespace fmitest

#endif
