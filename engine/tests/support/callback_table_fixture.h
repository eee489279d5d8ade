#pragma once
// The base of a test whose host callback table is the recording one: each test starts with
// no recorded events and no captured log lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/interface/ovix_cast_context.h"
#include "ovixcast.h"
#include "support/log_capture.h"
#include "support/recording_callbacks.h"

namespace test_support {

class CallbackTableFixture : public ::testing::Test {
 protected:
  // First thing in SetUp; a test may empty slots of table_ afterwards.
  void installCallbacks() {
    LogCapture::instance().clear();
    RecordingCallbacks::instance().reset();
    table_ = RecordingCallbacks::instance().table();
    OvixCastContext::instance().setCallbacks(&table_);
  }
  // Last thing in TearDown, once nothing left can call the host.
  void removeCallbacks() { OvixCastContext::instance().setCallbacks(nullptr); }

  std::vector<std::string> events() const { return RecordingCallbacks::instance().events(); }

  OvixCastCallbacks table_{};
};

}  // namespace test_support
