// test_support/skips.h: tests that cannot run on every system skip themselves,
// saying why, so that the count of skips tells what a system did not check.
#pragma once

#include <gtest/gtest.h>

#include "test_support/streams.h"

// At the top of a test whose streams fail on cue (a fault_plan).
#define SKIP_WITHOUT_FAULT_STREAMS()                                                 \
  if (!fault_streams_available)                                                      \
  GTEST_SKIP() << "streams that fail on cue need glibc's fopencookie, which this C " \
                  "library lacks"
