// The engine host runs until Ctrl-C and then stops the engine cleanly.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "tool_runner/tool_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tool_runner::ToolOptions;
using tool_runner::ToolProcess;

TEST(OvixcastHost, StopsCleanlyOnInterrupt) {
  // It starts and stops in a second or two; the limit leaves room for a loaded machine.
  ToolProcess host({OVIXCAST_HOST}, 120s, ToolOptions::capturedWithErrors());
  ASSERT_TRUE(host.started()) << host.wait().failure;
  const auto deadline = Clock::now() + 30s;
  while (host.running() && host.output().find("Ctrl-C stops it") == std::string::npos &&
         Clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  const bool started = host.output().find("Ctrl-C stops it") != std::string::npos;
  host.signal(SIGINT);
  const tool_runner::ToolResult r = host.wait();
  const std::string& out = r.output;

  EXPECT_TRUE(started) << out;
  ASSERT_FALSE(r.timedOut) << r.failure << "\n" << out;
  ASSERT_EQ(r.termSignal, 0) << r.failure << "\n" << out;
  EXPECT_EQ(r.exitCode, 0) << out;
  // Start-up lines in the standard-output form, then the whole stop.
  EXPECT_NE(out.find("] [INFO]:"), std::string::npos) << out;
  EXPECT_NE(out.find("CMServerApp::init"), std::string::npos) << out;
  EXPECT_NE(out.find("CMServerApp::stop ok.see you later."), std::string::npos) << out;
  EXPECT_NE(out.find("CmContext::fini done"), std::string::npos) << out;
}

}  // namespace
