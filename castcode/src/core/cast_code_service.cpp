/*
 * Keeps a websocket connection on which it logs in, registers the device, sends heartbeats and
 * holds the cast code that the server returns. A service goes through claim, init and run, and run
 * blocks its caller as the loop thread, where all connection handlers execute. A login reply
 * supplies the token and starts the registration thread, whose replies carry the code; a heartbeat
 * thread sends beside it. mutex_ guards the token, code and connection handle shared by these
 * threads, while stateMutex_ guards the run state and stop flag. A lost connection stops both
 * workers and starts a timed reconnect, and a stop is posted to the loop.
 */
#include "core/cast_code_service.h"

// The only translation unit of the library that includes websocketpp: it takes long to compile.
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include "core/checksum_salt.h"
#include "core/md5_hex_lower.h"
#include "log_mask.h"
#include "logger.h"

namespace castcode {
namespace {

using WsClient = websocketpp::client<websocketpp::config::asio_client>;

// How long a stop waits for the server to complete the closing handshake.
constexpr std::chrono::milliseconds kCloseWait{1000};

// The server's greeting after the handshake; not JSON.
const char* const kGreeting = "连接成功";

// Guards g_instance. claim takes it before a service's stateMutex_, so code holding stateMutex_
// must not take this one, or the two could deadlock.
std::mutex g_instanceMutex;
std::shared_ptr<CastCodeService> g_instance;

// Local time as 14 digits, year first and seconds last; 09:05:00 ends in 090500.
std::string localTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof(text), "%Y%m%d%H%M%S", &tm);
  return text;
}

// The parser quotes what it last read, which may be part of a token.
std::string parseErrorText(const nlohmann::json::parse_error& error) {
  std::string text = error.what();
  size_t cut = text.find("; last read");
  return cut == std::string::npos ? text : text.substr(0, cut);
}

// True only for the named command with a numeric code of 0. A missing field or a code sent as the
// text "0" counts as not accepted and does not throw.
bool isAccepted(const nlohmann::json& reply, const char* command) {
  auto cmd = reply.find("cmd");
  if (cmd == reply.end() || *cmd != command) return false;
  auto code = reply.find("code");
  return code != reply.end() && code->is_number() && *code == 0;
}

void printStdout(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

struct CastCodeService::Endpoint {
  WsClient client;
  // Declared after the client so it goes before the I/O context it was made on.
  std::unique_ptr<asio::steady_timer> reconnectTimer;
};

CastCodeService::CastCodeService() : endpoint_(std::make_unique<Endpoint>()) {}

// The workers use this object's members, and destroying a std::thread that is still joinable would
// terminate the process.
CastCodeService::~CastCodeService() {
  running_.clear();
  joinWorkers();
}

std::shared_ptr<CastCodeService> CastCodeService::instance() {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  if (!g_instance) g_instance = std::make_shared<CastCodeService>();
  return g_instance;
}

// Hands out the service for one run, or null while another run is claimed or running. An idle
// service, such as one made by instance() for a getter, is reused; one that has finished or was
// asked to stop is replaced.
std::shared_ptr<CastCodeService> CastCodeService::claim() {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  bool used = false;
  if (g_instance) {
    // This lock ends with the block, before g_instance may be replaced below: the replacement can
    // destroy the old service together with the mutex.
    std::lock_guard<std::mutex> stateLock(g_instance->stateMutex_);
    if (g_instance->state_ == State::Claimed || g_instance->state_ == State::Running) return nullptr;
    used = g_instance->state_ == State::Finished || g_instance->stopRequested_;
  }
  // An endpoint runs once, so a new run needs a fresh service.
  if (!g_instance || used) g_instance = std::make_shared<CastCodeService>();
  std::lock_guard<std::mutex> stateLock(g_instance->stateMutex_);
  // Set while g_instanceMutex is still held, so of two callers at once only one gets the service.
  g_instance->state_ = State::Claimed;
  return g_instance;
}

std::shared_ptr<CastCodeService> CastCodeService::current() {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  return g_instance;
}

void CastCodeService::release(const std::shared_ptr<CastCodeService>& service) {
  // Declared outside the locked block so that a last reference dies after the lock is gone; the
  // destructor may have to join threads.
  std::shared_ptr<CastCodeService> dropped;
  {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    // The comparison leaves a newer service in place if a later claim has already replaced this
    // one.
    if (g_instance == service) dropped.swap(g_instance);
  }
}

// Must come before run, which uses the request objects made here. It takes no lock for the fields
// because no worker exists yet. A stop requested earlier is not reset, so run still sees it.
void CastCodeService::init(const std::string& deviceId, const std::string& ips, const std::string& serverUri,
                           uint32_t logLevel, const CastCodeChangedCallback* callbackField) {
  Logger::instance().setThreshold(logLevel);
  running_.set();
  deviceId_ = deviceId;
  ips_ = ips;
  serverUri_ = serverUri;
  loginReq_ = std::make_unique<LoginReq>(deviceId);
  registerReq_ = std::make_unique<RegisterReq>(deviceId, ips);
  heartbeatReq_ = std::make_unique<HeartbeatReq>();
  callbackField_ = callbackField;
  salt_ = checksumSalt();
  hooks_ = castCodeTestHooks();
  logIdentity();
  CASTCODE_LOG(kLogDebug, "cast code service init...");
}

// Returns 1 only when setup fails before the loop starts. A server that cannot be reached is no
// such failure: connecting is asynchronous, so it ends in onFail and is retried.
int32_t CastCodeService::run() {
  CASTCODE_LOG(kLogDebug, "cast code service start run...");
  WsClient& client = endpoint_->client;
  WsClient::connection_ptr connection;
  try {
    client.init_asio();
    client.clear_access_channels(websocketpp::log::alevel::frame_header);
    client.clear_access_channels(websocketpp::log::alevel::frame_payload);
    // websocketpp's own access log would bypass the masking that this client applies to messages.
    client.clear_access_channels(websocketpp::log::alevel::all);
    client.set_open_handler([this](websocketpp::connection_hdl hdl) { onOpen(hdl); });
    client.set_message_handler([this](websocketpp::connection_hdl, WsClient::message_ptr message) {
      onMessage(message->get_payload());
    });
    client.set_close_handler([this](websocketpp::connection_hdl) { onClose(); });
    client.set_fail_handler([this](websocketpp::connection_hdl) { onFail(); });
    // Needs the I/O context that init_asio has just created.
    endpoint_->reconnectTimer = std::make_unique<asio::steady_timer>(client.get_io_service());
    // Texts that JSON cannot carry would fail every login and registration later.
    loginReq_->toJson();
    registerReq_->toJson();
    std::error_code ec;
    // Only parses the address and prepares the connection; nothing is sent yet.
    connection = client.get_connection(serverUri_, ec);
    if (ec) throw std::invalid_argument(ec.message());
  } catch (const std::exception& e) {
    CASTCODE_LOG(kLogError, "websocket connect fail...: %s", e.what());
    finishRun();
    return 1;
  }

  bool stoppedBeforeStart = false;
  {
    // From here on uninit hands its stop to the loop, which must then exist.
    std::lock_guard<std::mutex> lock(stateMutex_);
    // Checking the flag and entering Running under one lock leaves no gap: an earlier uninit is
    // noticed here, and a later one finds Running and posts its stop to the loop.
    stoppedBeforeStart = stopRequested_;
    if (!stoppedBeforeStart) {
      state_ = State::Running;
      loopThread_ = std::this_thread::get_id();
    }
  }
  if (stoppedBeforeStart) {
    finishRun();
    return 0;
  }
  try {
    client.connect(connection);
    // Started before any connection is open; it sends nothing until a login has supplied a token.
    heartbeatThread_ = std::thread(&CastCodeService::heartbeatLoop, this);
    // Returns when the client is stopped or has no work left. A pending reconnect timer counts as
    // work and so keeps the loop alive between connections.
    client.run();
  } catch (const std::exception& e) {
    CASTCODE_LOG(kLogError, "websocket run fail...: %s", e.what());
  }
  finishRun();
  return 0;
}

// Before Running it only sets the flag and returns, and run ends by itself when it sees it. While
// Running it posts the stop and waits for finishRun. The post happens under stateMutex_, which
// finishRun also needs, so the run cannot become Finished between the check and the post.
void CastCodeService::uninit() {
  bool wait = false;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    stopRequested_ = true;
    if (state_ == State::Running) {
      // The loop thread owns the worker threads and the connection, so it does the stopping itself.
      asio::post(endpoint_->client.get_io_service(), [this] { stopOnLoop(); });
      // Called from a host callback, this is the loop thread itself; waiting here would block the
      // very loop that has to carry out the stop.
      wait = loopThread_ != std::this_thread::get_id();
    }
  }
  if (wait) {
    std::unique_lock<std::mutex> lock(stateMutex_);
    stateChanged_.wait(lock, [this] { return state_ != State::Running; });
  }
}

std::string CastCodeService::getCastCode() {
  std::string code;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    code = castCode_;
  }
  if (code.empty()) CASTCODE_LOG(kLogError, "Device code not available!");
  return code;
}

void CastCodeService::onOpen(std::weak_ptr<void> connection) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connection_ = connection;
  }
  // Stored first so that a pending stop still closes this connection properly.
  if (stopRequested()) return;
  printStdout("Connection opened\n");
  // On the first connection the thread from run is still there. After a drop, onClose has joined
  // it, so a new one is started.
  if (heartbeatThread_.joinable()) {
    CASTCODE_LOG(kLogInfo, "old heartbeat thread is alive...");
  } else {
    heartbeatThread_ = std::thread(&CastCodeService::heartbeatLoop, this);
  }
  std::string timestamp = localTimestamp();
  CASTCODE_LOG(kLogDebug, "time stamp: %s", timestamp.c_str());
  // The checksum is computed over this same timestamp, so the two must always be set together.
  loginReq_->timestamp = timestamp;
  loginReq_->deviceid = deviceId_;
  loginReq_->checksum = makeChecksum(timestamp);
  std::string text = loginReq_->toJson();
  CASTCODE_LOG(kLogInfo, "Login Request Msg:================>>>%s", maskSecrets(text).c_str());
  if (sendMessage(text) != 0) CASTCODE_LOG(kLogWarn, "login fail...");
}

void CastCodeService::onMessage(const std::string& payload) {
  // One bad reply must not end the loop: it is logged and dropped, the connection stays.
  try {
    handleMessage(payload);
  } catch (const std::exception& e) {
    CASTCODE_LOG(kLogError, "server message ignored...: %s", e.what());
  }
}

// Runs on the loop thread. A reply that lacks an expected field throws from at() and is dropped in
// onMessage; an object with another command, or a code other than 0, matches none of the tests and
// has no effect.
void CastCodeService::handleMessage(const std::string& payload) {
  std::string shown = maskSecrets(payload);
  CASTCODE_LOG(kLogDebug, "Received message: %s", shown.c_str());
  printStdout("Received message: " + shown + "\n");
  if (payload == kGreeting) {
    CASTCODE_LOG(kLogDebug, "Connection established successfully.");
    return;
  }
  nlohmann::json reply;
  try {
    reply = nlohmann::json::parse(payload);
  } catch (const nlohmann::json::parse_error& e) {
    CASTCODE_LOG(kLogError, "JSON parse error: %s", parseErrorText(e).c_str());
    CASTCODE_LOG(kLogWarn, "Received message (raw): %s", shown.c_str());
    return;
  }
  if (!reply.is_object()) throw std::invalid_argument("reply is not a JSON object");

  if (isAccepted(reply, "login_rsp")) {
    // The token must be stored before the registration thread starts, as that thread reads it
    // straight away.
    std::string token = reply.at("token").get<std::string>();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      token_ = token;
    }
    // A running registration thread picks the new token up at its next round.
    if (!registerThread_.joinable()) registerThread_ = std::thread(&CastCodeService::registerLoop, this);
  }
  if (isAccepted(reply, "reg_rsp")) {
    std::string code = reply.at("data").at("devicecode").get<std::string>();
    std::string old;
    bool changed = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Registration repeats at intervals, so the same code comes back again and again; the host
      // is told only when it differs.
      if (code != castCode_) {
        old = castCode_;
        castCode_ = code;
        changed = true;
      }
    }
    if (changed) {
      CASTCODE_LOG(kLogWarn, "old cast code: %s change to : %s", old.c_str(), code.c_str());
      // Called with mutex_ released: a callback that asks for the current code would otherwise
      // lock the same mutex twice on this thread.
      notifyHost(code);
    }
    CASTCODE_LOG(kLogInfo, "Device registered successfully, device code: %s", code.c_str());
  }
  if (isAccepted(reply, "heartbeat_rsp")) {
    std::string code;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      code = castCode_;
    }
    CASTCODE_LOG(kLogInfo, "====> Heartbeat response received......Current Code ==>%s", code.c_str());
  }
}

// Either completes a requested stop by ending the loop, or handles a lost connection: clear the
// code, tell the host, stop the workers, schedule a reconnect. The token is kept, so heartbeats
// may carry the old one until the next login reply.
void CastCodeService::onClose() {
  if (stopRequested()) {
    // The close that the stop sent (or the server's, during the stop) is done.
    endpoint_->client.stop();
    return;
  }
  if (!running_.isSet()) return;
  CASTCODE_LOG(kLogInfo, "Connection closed");
  {
    // The host is told there is no code; after the next registration it hears the code again.
    std::lock_guard<std::mutex> lock(mutex_);
    castCode_.clear();
  }
  notifyHost("");
  // Must precede the join, because the workers loop for as long as this is set. Once joined they
  // are no longer joinable, which lets onOpen and the next login reply start new ones.
  running_.clear();
  joinWorkers();
  startReconnect();
}

// Called when a connection could not be established. Unlike onClose it leaves the workers running
// and does not call the host.
void CastCodeService::onFail() {
  if (stopRequested()) return;
  startReconnect();
}

void CastCodeService::startReconnect() {
  if (stopRequested()) return;
  logIdentity();
  CASTCODE_LOG(kLogWarn, "websocket reconnect...");
  scheduleReconnectAttempt(hooks_.reconnectDelay);
}

void CastCodeService::scheduleReconnectAttempt(std::chrono::milliseconds delay) {
  // A timer rather than a sleep keeps the loop free to take the stop request.
  asio::steady_timer& timer = *endpoint_->reconnectTimer;
  // Setting a new expiry cancels a wait still pending on this timer, whose handler then gets an
  // error and does nothing. So at most one attempt is scheduled.
  timer.expires_after(delay);
  timer.async_wait([this](const std::error_code& ec) {
    if (!ec && !stopRequested()) attemptReconnect();
  });
}

// Three kinds of failure lead to another try: an address error waits setupRetryDelay, an exception
// waits reconnectDelay, and a connection that fails later comes back through onFail.
void CastCodeService::attemptReconnect() {
  try {
    if (hooks_.beforeReconnectAttempt) hooks_.beforeReconnectAttempt();
    std::error_code ec;
    WsClient::connection_ptr connection = endpoint_->client.get_connection(serverUri_, ec);
    if (ec) {
      CASTCODE_LOG(kLogWarn, "websocket reconnect fail during setup...: %s", ec.message().c_str());
      scheduleReconnectAttempt(hooks_.setupRetryDelay);
      return;
    }
    endpoint_->client.connect(connection);
    // onOpen runs later on this same thread, so the flag is already set when it starts the
    // heartbeat thread, which would otherwise exit at once.
    running_.set();
  } catch (const std::exception& e) {
    CASTCODE_LOG(kLogError, "websocket reconnect fail...: %s", e.what());
    // One failed attempt must not end reconnection: the next one follows the usual wait.
    scheduleReconnectAttempt(hooks_.reconnectDelay);
  }
}

// Runs on the loop thread, posted by uninit. The workers are joined first, so neither can send
// after the close has begun. The cancel drops a waiting reconnect and frees the timer for its
// second use below.
void CastCodeService::stopOnLoop() {
  running_.clear();
  joinWorkers();
  endpoint_->reconnectTimer->cancel();
  std::weak_ptr<void> hdl;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hdl = connection_;
  }
  WsClient& client = endpoint_->client;
  std::error_code ec;
  WsClient::connection_ptr connection = client.get_con_from_hdl(hdl, ec);
  // Only an open connection gets a closing handshake. With none, an expired handle or one still
  // connecting, the loop is stopped directly at the end.
  if (!ec && connection->get_state() == websocketpp::session::state::open) {
    connection->close(websocketpp::close::status::normal, "client_normal_quit", ec);
    if (!ec) {
      // The close frame may wait behind a heartbeat's write: the close handler ends the loop once
      // the close is done, and the timer ends it when the server does not answer.
      asio::steady_timer& timer = *endpoint_->reconnectTimer;
      timer.expires_after(kCloseWait);
      timer.async_wait([this](const std::error_code& timerError) {
        if (!timerError) endpoint_->client.stop();
      });
      return;
    }
  }
  client.stop();
}

// Callers clear running_ first and must not hold mutex_, which the workers take; otherwise the
// join could wait forever. A second call does nothing, since joined threads are no longer
// joinable.
void CastCodeService::joinWorkers() {
  if (heartbeatThread_.joinable()) heartbeatThread_.join();
  if (registerThread_.joinable()) registerThread_.join();
}

void CastCodeService::finishRun() {
  running_.clear();
  joinWorkers();
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // Set only after the workers are joined, so an uninit waiting for this change returns with no
    // worker left.
    state_ = State::Finished;
  }
  stateChanged_.notify_all();
}

// The flag is never reset on a service; claim makes a new one for the next run.
bool CastCodeService::stopRequested() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return stopRequested_;
}

// The text belongs to the caller of this method, so a host that wants to keep it has to copy it
// during the callback.
void CastCodeService::notifyHost(const std::string& code) {
  if (callbackField_ == nullptr) return;
  // The host may swap the pointer while the client runs; each call uses the current one.
  CastCodeChangedCallback callback = __atomic_load_n(callbackField_, __ATOMIC_ACQUIRE);
  if (callback != nullptr) callback(code.c_str());
}

void CastCodeService::logIdentity() {
  std::string token;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    token = token_;
  }
  CASTCODE_LOG(kLogDebug, "deviceid: %s, token: %s, ips: %s\n", deviceId_.c_str(), maskValue(token).c_str(),
               ips_.c_str());
}

// Sends one heartbeat for every heartbeatSteps sleeps; the steps in between let it notice a stop
// early. The request object is used by this thread alone once it runs, so only the token needs the
// lock.
void CastCodeService::heartbeatLoop() {
  try {
    int steps = 0;
    int runningTime = 0;
    while (running_.isSet()) {
      if (!running_.sleepFor(hooks_.step)) break;
      if (++steps < hooks_.heartbeatSteps) continue;
      steps = 0;
      std::string token;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        token = token_;
      }
      // Skipped rounds come before the addition below, so time spent waiting for a login is not
      // counted.
      if (token.empty()) continue;
      if (token != heartbeatReq_->token) {
        CASTCODE_LOG(kLogDebug, "token_:%s, Token:%s\n", maskValue(token).c_str(),
                     maskValue(heartbeatReq_->token).c_str());
        heartbeatReq_->token = token;
      }
      // Counted, not measured: the first heartbeat reports 5, the third 15. A new thread after a
      // reconnect begins at 5 again.
      runningTime += 5;
      heartbeatReq_->running_time = std::to_string(runningTime);
      std::string text = heartbeatReq_->toJson();
      CASTCODE_LOG(kLogInfo, "send heartbeat: %s", maskSecrets(text).c_str());
      sendMessage(text);
    }
  } catch (const std::exception& e) {
    CASTCODE_LOG(kLogError, "heartbeat fail...: %s", e.what());
  }
}

void CastCodeService::registerLoop() {
  try {
    // The first registration goes out at once, so the code need not wait for a full interval.
    sendRegistration();
    int steps = 0;
    while (running_.isSet()) {
      if (!running_.sleepFor(hooks_.step)) break;
      if (++steps < hooks_.registerSteps) continue;
      steps = 0;
      sendRegistration();
    }
  } catch (const std::exception& e) {
    CASTCODE_LOG(kLogError, "register fail...: %s", e.what());
  }
}

void CastCodeService::sendRegistration() {
  std::string token;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    token = token_;
  }
  // The token is read anew each round, which is how a later login reaches a thread that is already
  // running.
  registerReq_->setToken(token);
  sendMessage(registerReq_->toJson());
}

// Called from the loop thread and both workers. The handle is copied under the lock, and one that
// is empty or expired gives an error and 1. A result of 0 means the message was queued, not that
// it arrived.
int32_t CastCodeService::sendMessage(const std::string& text) {
  std::weak_ptr<void> hdl;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hdl = connection_;
  }
  std::error_code ec;
  endpoint_->client.send(hdl, text, websocketpp::frame::opcode::text, ec);
  if (ec) {
    CASTCODE_LOG(kLogWarn, "send message fail...: %s", ec.message().c_str());
    return 1;
  }
  return 0;
}

// The order of the three parts matters, as another order gives another hash.
std::string CastCodeService::makeChecksum(const std::string& timestamp) const {
  return md5HexLower(deviceId_ + timestamp + salt_);
}

}  // namespace castcode
