// The host stand-in keeps its record of bitmap reads and raw drawing calls only when asked; a
// test program that includes this header reads the record, so it switches it on for all its
// tests before they run.
#pragma once

#include <gtest/gtest.h>

#include "host/bitmaps.h"

namespace test {

class RecordingHostCalls : public ::testing::Environment {
 public:
  void SetUp() override { host::RecordHostCalls(true); }
};

inline ::testing::Environment* const kRecordingHostCalls =
    ::testing::AddGlobalTestEnvironment(new RecordingHostCalls);

}  // namespace test
