// The client against a real WebSocket server on 127.0.0.1, driven through the exported interface.
#include "core/cast_code_service.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/cast_code_test_hooks.h"
#include "core/checksum_salt.h"
#include "core/md5_hex_lower.h"
#include "ovixcastcode/ovixcastcode.h"
#include "support/test_ws_server.h"

namespace {

using castcode_test::TestWsServer;
using nlohmann::json;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr char kSalt[] = "testsaltx";
constexpr char kDeviceId[] = "a1b2c3d4e5f6";
constexpr char kIps[] = "192.168.1.20";

constexpr milliseconds kStep{5};
constexpr int kHeartbeatSteps = 10;
// Long beside the heartbeat so that a registration sent at once stands apart from the periodic one
// even when a loaded machine delays a frame by a hundred milliseconds or more.
constexpr int kRegisterSteps = 80;
// 5 ms times 10 steps gives a heartbeat every 50 ms.
constexpr milliseconds kHeartbeatInterval = kStep * kHeartbeatSteps;
// 5 ms times 80 steps gives 400 ms, the length of eight heartbeat intervals.
constexpr milliseconds kRegisterInterval = kStep * kRegisterSteps;

// Starts from the production defaults and shortens each interval, so a reconnect waits 30 ms here
// instead of 3 s.
castcode::CastCodeTestHooks fastHooks() {
  castcode::CastCodeTestHooks hooks;
  hooks.step = kStep;
  hooks.heartbeatSteps = kHeartbeatSteps;
  hooks.registerSteps = kRegisterSteps;
  hooks.reconnectDelay = milliseconds(30);
  hooks.setupRetryDelay = milliseconds(10);
  return hooks;
}

// What the host's callbacks and trace function saw; plain function pointers need a static home.
struct Recorder {
  static std::mutex mutex;
  static std::condition_variable changed;
  static std::vector<std::string> codesA;
  static std::vector<std::string> codesB;
  static std::vector<std::string> traces;

  // The lists are static and outlive a test, so each test has to start by emptying them.
  static void reset() {
    std::lock_guard<std::mutex> lock(mutex);
    codesA.clear();
    codesB.clear();
    traces.clear();
  }
  // Runs on whichever thread calls the host; the lock ends before the notify, so a woken waiter
  // does not block on it at once.
  static void record(std::vector<std::string>& into, const char* text) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      into.emplace_back(text);
    }
    changed.notify_all();
  }
  static void codeA(const char* code) { record(codesA, code); }
  static void codeB(const char* code) { record(codesB, code); }
  static void trace(const char* message) { record(traces, message); }

  // The codes of `which` once there are `count` of them (or what there is after the timeout).
  static std::vector<std::string> waitCodes(const std::vector<std::string>& which, size_t count,
                                            milliseconds timeout = milliseconds(5000)) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate reads the list under the same mutex that record holds, and a list that is
    // already long enough returns without waiting.
    changed.wait_for(lock, timeout, [&] { return which.size() >= count; });
    // Copies the whole list while locked, so comparing the result also catches surplus codes, not
    // just missing ones.
    return which;
  }
  static std::vector<std::string> tracesSnapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return traces;
  }
};
std::mutex Recorder::mutex;
std::condition_variable Recorder::changed;
std::vector<std::string> Recorder::codesA;
std::vector<std::string> Recorder::codesB;
std::vector<std::string> Recorder::traces;

// Linux lists one directory per thread of the process under /proc/self/task; "." and ".." are
// skipped. If the directory cannot be opened the count is 0.
size_t threadCount() {
  size_t count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count;
}

// A joined thread may stay listed for a moment after pthread_join returns, so this polls briefly.
size_t settledThreadCount(size_t expected) {
  // Gives up after one second and returns the last count, so a thread that really leaked shows up
  // in the caller's comparison.
  auto deadline = Clock::now() + milliseconds(1000);
  size_t count = threadCount();
  while (count != expected && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(2));
    count = threadCount();
  }
  return count;
}

// A loopback port that nothing listens on.
uint16_t closedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 from the zeroed address lets the kernel pick a free port, which getsockname then reads
  // back. The socket never listens, so connecting to the port after the close is refused.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Code 0 means accepted; the tests pass 1 to build a refusal that still carries a token.
std::string loginRsp(const std::string& token, int code = 0) {
  return json{{"cmd", "login_rsp"}, {"code", code}, {"token", token}}.dump();
}

std::string regRsp(const std::string& deviceCode, int code = 0) {
  return json{{"cmd", "reg_rsp"}, {"code", code}, {"data", {{"devicecode", deviceCode}}}}.dump();
}

// Spelled out as text instead of built with the JSON library, so comparing it also checks key
// order, the lack of spaces, and that seq is a string.
std::string expectedRegistration(const std::string& token) {
  return std::string(R"({"cmd":"reg","data":{"deviceinfo":{"devicecap":0,"deviceid":")") + kDeviceId +
         R"(","devicetype":0,"ips":")" + kIps + R"("}},"seq":"1","token":")" + token + R"("})";
}

// The running time is a quoted string while seq is a bare number, and the exact comparison depends
// on that difference.
std::string expectedHeartbeat(const std::string& token, int runningTime) {
  return R"({"cmd":"heartbeat","running_time":")" + std::to_string(runningTime) + R"(","seq":141,"token":")" +
         token + R"("})";
}

std::string cmdOf(const std::string& text) {
  // Parsing without exceptions yields a discarded value for bad text; that is not an object, so
  // the result is an empty command.
  json parsed = json::parse(text, nullptr, false);
  return parsed.is_object() ? parsed.value("cmd", "") : "";
}

// Runs the client on its own thread, because init blocks for the whole run, while the test body
// plays the server side and watches the recorder. The salt, the hooks and the trace function are
// process-wide, so they are installed before each test and restored after it.
class CastCodeServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv(castcode::kChecksumSaltVariable, kSalt, 1);
    // Has to precede the start of the client, since hooks take effect at the next init.
    castcode::setCastCodeTestHooks(fastHooks());
    Recorder::reset();
    SetCastCodeTraceCallback(&Recorder::trace);
  }

  void TearDown() override {
    // Comes first, so the client thread has been joined before the trace function, the hooks and
    // the salt are taken away.
    stopClient();
    SetCastCodeTraceCallback(nullptr);
    castcode::setCastCodeTestHooks(castcode::CastCodeTestHooks{});
    unsetenv(castcode::kChecksumSaltVariable);
  }

  void fillInfo(const std::string& uri, int32_t logLevel = 5) {
    info_ = CastCodeInitInfo{};
    std::strcpy(info_.deviceId, kDeviceId);
    std::strcpy(info_.ips, kIps);
    info_.logLevel = logLevel;
    // Copies at most size minus one bytes; the struct was zeroed above, so even a cut URI stays
    // terminated.
    std::strncpy(info_.serverUri, uri.c_str(), sizeof(info_.serverUri) - 1);
    info_.onCastCodeChanged = &Recorder::codeA;
  }

  void startClient(const std::string& uri, int32_t logLevel = 5) {
    fillInfo(uri, logLevel);
    returned_ = false;
    // The thread uses info_ through its address, so the struct must stay in place until the join
    // in stopClient.
    client_ = std::thread([this] {
      result_ = CastCodeService_init(&info_);
      // Set after result_, so a test that sees true can also rely on the result being stored.
      returned_ = true;
    });
  }

  // Ends the client; returns what init returned and how long uninit plus the join took.
  milliseconds stopClient() {
    auto start = Clock::now();
    CastCodeService_uninit();
    // A test may already have joined the thread or never started it, and joining it then would
    // throw.
    if (client_.joinable()) client_.join();
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  }

  // Waits for the login and accepts it with `token`.
  void acceptLogin(const std::string& token) {
    auto login = server_.nextFrameWithCmd("login");
    // A failed assertion here leaves this helper alone; the calling test goes on and fails at its
    // next wait.
    ASSERT_TRUE(login) << "no login arrived";
    server_.send(loginRsp(token));
  }

  TestWsServer server_;
  CastCodeInitInfo info_{};
  std::thread client_;
  // Starts at -2, a value no test expects, so a result that was never stored cannot pass for 0 or
  // -1.
  std::atomic<int> result_{-2};
  std::atomic<bool> returned_{false};
};

TEST_F(CastCodeServiceTest, FirstFrameIsLoginWhoseChecksumRecomputesFromTimestampAndSalt) {
  startClient(server_.uri());
  auto frame = server_.nextFrame();
  ASSERT_TRUE(frame);
  json login = json::parse(frame->text);
  std::string timestamp = login["data"]["timestamp"].get<std::string>();
  ASSERT_THAT(timestamp, ::testing::MatchesRegex("[0-9]{14}"));

  // Hashes device id, timestamp and salt in that order. Using the timestamp from the frame itself
  // keeps a clock tick between sending and checking from mattering.
  std::string checksum = castcode::md5HexLower(std::string(kDeviceId) + timestamp + kSalt);
  EXPECT_EQ(frame->text, R"({"cmd":"login","data":{"checksum":")" + checksum +
                             R"(","ctype":101,"deviceid":")" + kDeviceId + R"(","timestamp":")" + timestamp +
                             R"("}})");

  // Local time, not UTC.
  std::tm tm{};
  ASSERT_NE(strptime(timestamp.c_str(), "%Y%m%d%H%M%S", &tm), nullptr);
  // Lets mktime work out whether daylight saving applies; the zero from the initializer would
  // claim that it does not.
  tm.tm_isdst = -1;
  // Five seconds leave room for a slow machine, while a UTC timestamp would be off by the whole
  // zone offset wherever that is not zero.
  EXPECT_LE(std::abs(std::difftime(std::mktime(&tm), std::time(nullptr))), 5.0);
}

TEST_F(CastCodeServiceTest, NothingButTheLoginIsSentUntilALoginIsAccepted) {
  startClient(server_.uri());
  auto login = server_.nextFrameWithCmd("login");
  ASSERT_TRUE(login);
  // Here the timeout is the success: 150 ms would hold three heartbeats if they were running
  // without a token.
  EXPECT_FALSE(server_.nextFrame(kHeartbeatInterval * 3)) << "sent without a token";

  // Carries a token beside the refusing code, so a client that looked at the token alone would
  // start sending.
  server_.send(loginRsp("refused", 1));
  EXPECT_FALSE(server_.nextFrame(kHeartbeatInterval * 3)) << "a refused login gave a token";
}

TEST_F(CastCodeServiceTest, AcceptedLoginRegistersAtOnceThenHeartbeatsAndRegistersPeriodically) {
  startClient(server_.uri());
  acceptLogin("tok-1");
  auto accepted = Clock::now();

  std::vector<std::string> heartbeats;
  std::vector<Clock::time_point> registrationTimes;
  std::vector<std::string> registrations;
  // Collects both kinds in whatever order they interleave, because two registrations 400 ms apart
  // usually have more than three heartbeats between them.
  while (heartbeats.size() < 3 || registrations.size() < 2) {
    auto frame = server_.nextFrame();
    ASSERT_TRUE(frame) << "heartbeats " << heartbeats.size() << ", registrations " << registrations.size();
    std::string cmd = cmdOf(frame->text);
    if (cmd == "heartbeat") {
      heartbeats.push_back(frame->text);
    } else if (cmd == "reg") {
      registrations.push_back(frame->text);
      registrationTimes.push_back(frame->arrived);
    } else {
      ADD_FAILURE() << "unexpected frame " << frame->text;
    }
  }
  EXPECT_LT(registrationTimes[0] - accepted, kRegisterInterval) << "registration did not come at once";
  // Half the interval, 200 ms, tolerates a delayed first frame yet still rules out two
  // registrations sent back to back.
  EXPECT_GE(registrationTimes[1] - registrationTimes[0], kRegisterInterval / 2);
  EXPECT_EQ(registrations[0], expectedRegistration("tok-1"));
  EXPECT_EQ(registrations[1], expectedRegistration("tok-1"));
  // The running time grows by 5 with each heartbeat, giving 5, 10 and 15, although the shortened
  // interval is 50 ms.
  EXPECT_EQ(heartbeats[0], expectedHeartbeat("tok-1", 5));
  EXPECT_EQ(heartbeats[1], expectedHeartbeat("tok-1", 10));
  EXPECT_EQ(heartbeats[2], expectedHeartbeat("tok-1", 15));
}

TEST_F(CastCodeServiceTest, SecondAcceptedLoginOnlyReplacesTheToken) {
  startClient(server_.uri());
  acceptLogin("tok-1");
  auto first = server_.nextFrameWithCmd("reg");
  ASSERT_TRUE(first);
  server_.send(loginRsp("tok-2"));

  // One registration thread: the next registration is the periodic one, already with the new token.
  auto second = server_.nextFrameWithCmd("reg");
  ASSERT_TRUE(second);
  // A second thread would register at once, far sooner than the 200 ms demanded here.
  EXPECT_GE(second->arrived - first->arrived, kRegisterInterval / 2)
      << "a second registration thread started";
  EXPECT_EQ(second->text, expectedRegistration("tok-2"));
  auto heartbeat = server_.nextFrameWithCmd("heartbeat");
  ASSERT_TRUE(heartbeat);
  EXPECT_EQ(json::parse(heartbeat->text)["token"], "tok-2");
}

TEST_F(CastCodeServiceTest, HostIsCalledOnlyWhenTheCodeChanges) {
  startClient(server_.uri());
  ASSERT_TRUE(server_.nextFrameWithCmd("login"));
  // The login has arrived but no registration reply was sent, so there is no code yet; the call
  // returns empty text and logs the line looked for below.
  EXPECT_STREQ(CastCodeService_get_castcode(), "");
  auto traces = Recorder::tracesSnapshot();
  EXPECT_TRUE(std::any_of(traces.begin(), traces.end(), [](const std::string& line) {
    return line.find("Device code not available!") != std::string::npos;
  }));

  server_.send(regRsp("111111"));
  EXPECT_EQ(Recorder::waitCodes(Recorder::codesA, 1), std::vector<std::string>{"111111"});
  EXPECT_STREQ(CastCodeService_get_castcode(), "111111");

  // The repeat is handled before the change, so the change's arrival proves the repeat made no call.
  server_.send(regRsp("111111"));
  server_.send(regRsp("222222"));
  EXPECT_EQ(Recorder::waitCodes(Recorder::codesA, 2), (std::vector<std::string>{"111111", "222222"}));
  EXPECT_STREQ(CastCodeService_get_castcode(), "222222");
}

TEST_F(CastCodeServiceTest, LaterCallsGoToTheCallbackTheHostSwappedIn) {
  startClient(server_.uri());
  ASSERT_TRUE(server_.nextFrameWithCmd("login"));
  server_.send(regRsp("111111"));
  ASSERT_EQ(Recorder::waitCodes(Recorder::codesA, 1).size(), 1u);

  // Changes the field in the struct that init was given, without a new init, so the client must
  // read it afresh for each call. The atomic store is needed because the client thread may read
  // the field at the same time.
  __atomic_store_n(&info_.onCastCodeChanged, &Recorder::codeB, __ATOMIC_RELEASE);
  server_.send(regRsp("222222"));
  EXPECT_EQ(Recorder::waitCodes(Recorder::codesB, 1), std::vector<std::string>{"222222"});
  // The second code has already reached the other callback, so an unchanged first list shows that
  // it was delivered to one callback, not both.
  EXPECT_EQ(Recorder::waitCodes(Recorder::codesA, 1), std::vector<std::string>{"111111"});
}

TEST_F(CastCodeServiceTest, ServerCloseReportsTheEmptyCodeAndLogsInAgain) {
  startClient(server_.uri());
  acceptLogin("tok-1");
  server_.send(regRsp("333333"));
  ASSERT_EQ(Recorder::waitCodes(Recorder::codesA, 1).size(), 1u);

  server_.closeLatest();
  // The close itself produces the empty code, which the host receives as an ordinary change.
  EXPECT_EQ(Recorder::waitCodes(Recorder::codesA, 2), (std::vector<std::string>{"333333", ""}));
  auto login = server_.nextFrameWithCmd("login");
  ASSERT_TRUE(login) << "no new login after the close";
  // Connections are numbered from 1, so 2 shows that the login came over a new connection.
  EXPECT_EQ(login->connection, 2);
  EXPECT_STREQ(CastCodeService_get_castcode(), "");

  // The host was told there is no code, so the same code after re-registration is news to it.
  server_.send(loginRsp("tok-2"));
  auto registration = server_.nextFrameWithCmd("reg");
  ASSERT_TRUE(registration);
  EXPECT_EQ(registration->text, expectedRegistration("tok-2"));
  server_.send(regRsp("333333"));
  EXPECT_EQ(Recorder::waitCodes(Recorder::codesA, 3), (std::vector<std::string>{"333333", "", "333333"}));
  EXPECT_FALSE(returned_);
}

TEST_F(CastCodeServiceTest, MalformedAndUnknownRepliesLeaveTheClientConnected) {
  struct Case {
    const char* name;
    std::string payload;
    bool binary;
  };
  // Several replies carry the code 999 with one thing wrong, such as a missing cmd or a refusing
  // code; if one were accepted, 999 would appear in the recorded list.
  const std::vector<Case> cases = {
      {"not JSON", "{\"cmd\":", false},
      {"array", "[1,2]", false},
      {"number", "42", false},
      {"string", "\"login_rsp\"", false},
      {"login without token", R"({"cmd":"login_rsp","code":0})", false},
      {"token not a string", R"({"cmd":"login_rsp","code":0,"token":5})", false},
      {"reg without data", R"({"cmd":"reg_rsp","code":0})", false},
      {"data not an object", R"({"cmd":"reg_rsp","code":0,"data":"x"})", false},
      {"devicecode not a string", R"({"cmd":"reg_rsp","code":0,"data":{"devicecode":123}})", false},
      {"binary frame not UTF-8", "\xff\xfe{", true},
      {"token not UTF-8", "{\"cmd\":\"login_rsp\",\"code\":0,\"token\":\"\xff\"}", true},
      {"greeting", "连接成功", false},
      {"no cmd", R"({"code":0,"data":{"devicecode":"999"}})", false},
      {"unknown cmd", R"({"cmd":"other","code":0})", false},
      {"refused registration", regRsp("999", 1), false},
      {"code as string", R"({"cmd":"reg_rsp","code":"0","data":{"devicecode":"999"}})", false},
  };
  startClient(server_.uri());
  ASSERT_TRUE(server_.nextFrameWithCmd("login"));

  std::vector<std::string> expected;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    server_.send(cases[i].payload, cases[i].binary);
    // A good reply right after shows the bad one neither ended the loop nor reached the host.
    expected.push_back("code-" + std::to_string(i));
    server_.send(regRsp(expected.back()));
    ASSERT_EQ(Recorder::waitCodes(Recorder::codesA, expected.size()), expected);
  }
  EXPECT_EQ(server_.connectionCount(), 1);
  // Waits 100 ms, longer than the 30 ms reconnect delay, so a reconnection would have time to show
  // itself.
  EXPECT_FALSE(server_.nextFrameWithCmd("login", kHeartbeatInterval * 2)) << "the client reconnected";
  EXPECT_FALSE(returned_);
}

TEST_F(CastCodeServiceTest, UnusableStartReturnsMinusOneAtOnceAndLeavesNoThread) {
  struct Case {
    const char* name;
    std::string uri;
    std::string deviceId;
  };
  const std::vector<Case> cases = {
      {"empty URI", "", kDeviceId},
      {"not a URI", "not a uri", kDeviceId},
      {"no host", "ws://", kDeviceId},
      {"TLS scheme", "wss://127.0.0.1:1/", kDeviceId},
      {"device id not UTF-8", server_.uri(), "dev\xff"},
  };
  // Taken after the fixture's server was set up, so whatever threads it already runs are part of
  // the baseline.
  size_t threadsBefore = threadCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fillInfo(c.uri);
    std::strcpy(info_.deviceId, c.deviceId.c_str());
    auto start = Clock::now();
    // Called directly on the test thread, since these starts are expected to fail without entering
    // the blocking loop.
    EXPECT_EQ(CastCodeService_init(&info_), -1);
    EXPECT_LT(Clock::now() - start, milliseconds(1000));
    EXPECT_EQ(CastCodeService_uninit(), 0);
    EXPECT_EQ(settledThreadCount(threadsBefore), threadsBefore);
  }
  EXPECT_EQ(CastCodeService_init(nullptr), -1);
  // The case with the bad device id has a reachable URI, so zero connections shows that it too
  // failed before connecting.
  EXPECT_EQ(server_.connectionCount(), 0);
}

TEST_F(CastCodeServiceTest, UninitFromAnotherThreadEndsAConnectedInit) {
  EXPECT_EQ(CastCodeService_uninit(), 0) << "nothing started yet";
  size_t threadsBefore = threadCount();
  startClient(server_.uri());
  acceptLogin("tok-1");
  ASSERT_TRUE(server_.nextFrameWithCmd("reg"));
  // Having seen a registration and a heartbeat, the test knows both periodic threads were started,
  // so the thread count below covers their joining as well.
  ASSERT_TRUE(server_.nextFrameWithCmd("heartbeat"));

  CastCodeInitInfo second = info_;
  // A claim gives nothing while another run is under way, and the copied struct shows that this
  // does not depend on passing the same pointer.
  EXPECT_EQ(CastCodeService_init(&second), -1) << "a second start while one runs";

  EXPECT_LT(stopClient(), milliseconds(2000));
  EXPECT_TRUE(returned_);
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(settledThreadCount(threadsBefore), threadsBefore);
  auto close = server_.waitClientClose();
  ASSERT_TRUE(close);
  // 1000 is the WebSocket status for a normal closure, so the server saw a proper closing
  // handshake and not just a dropped socket.
  EXPECT_EQ(close->code, 1000);
  EXPECT_EQ(close->reason, "client_normal_quit");

  // A new start after the stop connects anew.
  startClient(server_.uri());
  auto login = server_.nextFrameWithCmd("login");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->connection, 2);
}

// Runs on the loop thread, where uninit must return without waiting; waiting there would block the
// very run it waits for.
void uninitFromCallback(const char* code) {
  Recorder::codeA(code);
  CastCodeService_uninit();
}

TEST_F(CastCodeServiceTest, UninitInsideTheCodeCallbackEndsInit) {
  startClient(server_.uri());
  // Has to follow startClient, which fills the struct with the default callback, and precede the
  // first code, so that this callback receives it.
  __atomic_store_n(&info_.onCastCodeChanged, &uninitFromCallback, __ATOMIC_RELEASE);
  ASSERT_TRUE(server_.nextFrameWithCmd("login"));
  server_.send(regRsp("444444"));
  // Joins without calling uninit here, so nothing but the call inside the callback can end the
  // run.
  client_.join();
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(Recorder::waitCodes(Recorder::codesA, 1), std::vector<std::string>{"444444"});
}

TEST_F(CastCodeServiceTest, FailedReconnectAttemptsAreRetriedUntilOneConnects) {
  std::atomic<int> attempts{0};
  castcode::CastCodeTestHooks hooks = fastHooks();
  hooks.beforeReconnectAttempt = [&attempts] {
    // Attempts 1 and 2 throw and attempt 3 goes through, which is why the count below must be
    // exactly 3.
    if (++attempts <= 2) throw std::runtime_error("injected reconnect failure");
  };
  castcode::setCastCodeTestHooks(hooks);
  startClient(server_.uri());
  ASSERT_TRUE(server_.nextFrameWithCmd("login"));

  server_.closeLatest();
  auto login = server_.nextFrameWithCmd("login");
  ASSERT_TRUE(login) << "reconnection stopped after a failed attempt";
  EXPECT_EQ(login->connection, 2);
  EXPECT_EQ(attempts, 3);
}

TEST_F(CastCodeServiceTest, UnreachableServerIsRetriedUntilUninit) {
  std::atomic<int> attempts{0};
  castcode::CastCodeTestHooks hooks = fastHooks();
  hooks.beforeReconnectAttempt = [&attempts] { ++attempts; };
  castcode::setCastCodeTestHooks(hooks);
  // Nothing listens on this port, so the URI is usable but each connection attempt fails.
  startClient("ws://127.0.0.1:" + std::to_string(closedPort()) + "/");

  auto deadline = Clock::now() + milliseconds(5000);
  while (attempts < 3 && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(5));
  EXPECT_GE(attempts, 3);
  EXPECT_FALSE(returned_);
  // The stop has to cut through a retry that is pending or in progress, not wait for a connection.
  EXPECT_LT(stopClient(), milliseconds(1000));
  // An unreachable server is not a failed setup: the run kept retrying and ended normally with 0.
  EXPECT_EQ(result_, 0);
}

TEST_F(CastCodeServiceTest, TokenAndChecksumNeverReachTheLog) {
  const std::string token = "SECRET-TOKEN-42";
  ::testing::internal::CaptureStdout();
  // Level 6 is DETAIL, the most verbose named level, so the messages most likely to quote a
  // payload are let through.
  startClient(server_.uri(), 6);
  auto login = server_.nextFrameWithCmd("login");
  ASSERT_TRUE(login);
  std::string checksum = json::parse(login->text)["data"]["checksum"].get<std::string>();
  server_.send(loginRsp(token));
  ASSERT_TRUE(server_.nextFrameWithCmd("reg"));
  ASSERT_TRUE(server_.nextFrameWithCmd("heartbeat"));
  ASSERT_TRUE(server_.nextFrameWithCmd("heartbeat"));
  server_.send(loginRsp("OTHER-SECRET"));
  // Leaves out the closing quote and brace, so the token sits in text that fails to parse and must
  // still be masked when the error is logged.
  server_.send("{\"cmd\":\"login_rsp\",\"code\":0,\"token\":\"" + token);
  server_.send(regRsp("555555"));
  // Frames are handled in order, so this code's arrival proves that both earlier replies have been
  // processed and logged.
  ASSERT_EQ(Recorder::waitCodes(Recorder::codesA, 1).size(), 1u);
  ASSERT_TRUE(server_.nextFrameWithCmd("heartbeat"));
  // Ends the client before the captured output is collected, so its closing lines are searched
  // too.
  stopClient();
  std::string out = ::testing::internal::GetCapturedStdout();

  std::vector<std::string> lines = Recorder::tracesSnapshot();
  // Adds the whole standard output as one more entry, so the same search covers both the printed
  // lines and the traced ones.
  lines.push_back(out);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find(token), std::string::npos) << line;
    EXPECT_EQ(line.find("OTHER-SECRET"), std::string::npos) << line;
    EXPECT_EQ(line.find(checksum), std::string::npos) << line;
  }
  auto traced = [&](const char* text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  // Shows that the lines which could carry a secret were really written; otherwise the search
  // above would also pass on an empty log.
  EXPECT_TRUE(traced("Login Request Msg:================>>>"));
  EXPECT_TRUE(traced("send heartbeat: "));
  EXPECT_TRUE(traced("JSON parse error: "));
  EXPECT_TRUE(traced("Received message: "));
}

}  // namespace
