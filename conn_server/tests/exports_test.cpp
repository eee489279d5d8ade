// Loads the built shared library the way a host does and looks at what it exports.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <event2/event.h>
#include <event2/util.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "ovix_conn_server.h"
#include "tool_runner/tool_process.h"

namespace {

const std::set<std::string> kExports = {"InitOvixConnect",
                                        "UninitOvixConnect",
                                        "RequestStartCast",
                                        "RequestEndStartCast",
                                        "OvixConnResetReceiverName",
                                        "OvixConnResetTavoPairInfo",
                                        "OvixConnResetTavoUpdatePackInfo",
                                        "SetOvixConnServerLogFun"};

std::set<std::string> definedDynamicSymbols(const char* path) {
  std::set<std::string> names;
  // nm reads a small library at once; the limit leaves room for a loaded machine.
  const tool_runner::ToolResult nm = tool_runner::ToolProcess::run(
      {"nm", "-D", "--defined-only", path}, std::chrono::seconds(30), tool_runner::ToolOptions::captured());
  if (!nm.ok()) return {nm.failure};
  std::istringstream lines(nm.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) names.insert(name);
  }
  return names;
}

bool portFree() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(8165);
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  close(fd);
  return ok;
}

TEST(Exports, OnlyTheEightCFunctionsAreVisible) {
  EXPECT_EQ(definedDynamicSymbols(OVIX_CONN_SERVER_SO), kExports);

  void* lib = dlopen(OVIX_CONN_SERVER_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const auto& name : kExports) EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
  EXPECT_EQ(dlsym(lib, "_ZN9ovix_conn21OvixConnServerContext8instanceEv"), nullptr);
  dlclose(lib);
}

// A host that uses libevent itself keeps it loaded across our unload, as this test does.
TEST(Exports, UnloadingARunningServerStopsItAndReleasesThePort) {
  ASSERT_NE(event_get_version(), nullptr);
  using InitFn = decltype(&InitOvixConnect);
  using UninitFn = decltype(&UninitOvixConnect);
  OvixConnReceiverInfo info;
  std::memset(&info, 0, sizeof(info));
  info.keepaliveInterval = 10;
  OvixConnCallbacks callbacks{};

  for (int round = 0; round < 2; ++round) {
    void* lib = dlopen(OVIX_CONN_SERVER_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto init = reinterpret_cast<InitFn>(dlsym(lib, "InitOvixConnect"));
    ASSERT_NE(init, nullptr);
    ASSERT_EQ(init(&info, nullptr, nullptr, &callbacks, nullptr), 0) << "round " << round;
    EXPECT_FALSE(portFree());
    if (round == 1) reinterpret_cast<UninitFn>(dlsym(lib, "UninitOvixConnect"))();
    // The first round leaves the server running: unloading must stop it.
    dlclose(lib);
    EXPECT_TRUE(portFree()) << "round " << round;
  }
  // libevent logs this failure through its log callback, which must no longer point into the unloaded
  // library.
  EXPECT_NE(evutil_make_socket_nonblocking(-1), 0);
}

}  // namespace
