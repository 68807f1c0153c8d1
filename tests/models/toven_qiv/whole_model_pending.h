// Tests that evaluate the whole cleaning-machine model and need every
// section of it: the auxiliaries read what the derivative section and
// pieces 1 to 5 compute, and on a model without them an evaluation stops in
// the auxiliaries. Until those sections land such tests end in a skip; set
// the flag once they have, then remove this header.
#ifndef TVX_TESTS_MODELS_TOVEN_QIV_WHOLE_MODEL_PENDING_H
#define TVX_TESTS_MODELS_TOVEN_QIV_WHOLE_MODEL_PENDING_H

#include <gtest/gtest.h>

constexpr bool everySectionLanded = false;

#define TOVEN_SKIP_UNTIL_EVERY_SECTION() \
  if (!everySectionLanded) GTEST_SKIP() << "needs every section of the model"

#endif
