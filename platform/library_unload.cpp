// What the library releases when it is unloaded (or the process exits): the
// lazily created "C" locale. The thread slot and the unloading thread's
// record are released by the slot itself (platform/thread_slot.cpp).

#include "runtime/c_locale.h"

namespace {

__attribute__((destructor)) void freeLocaleAtUnload() { clocale_free(); }

}  // namespace
