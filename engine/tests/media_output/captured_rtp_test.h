#pragma once
// A test suite that shares one capture of real RTP: `Suite::Capture`(capture, error) makes
// it once before the suite's first test; each test asserts `ok_` first.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ffmpeg_rtp_source.h"

namespace media_output_test {

template <typename Suite>
class CapturedRtpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    capture_ = new RtpCapture();
    std::string error;
    ok_ = Suite::Capture(*capture_, error);
    if (!ok_) fprintf(stderr, "capture failed: %s\n", error.c_str());
  }
  static void TearDownTestSuite() {
    delete capture_;
    capture_ = nullptr;
  }

  static inline RtpCapture* capture_ = nullptr;
  static inline bool ok_ = false;
};

}  // namespace media_output_test
