/*
 * Runs a websocketpp server on its own thread and lets a test thread watch and steer it. The
 * server's handlers record connections, frames and the close status under one mutex and signal one
 * condition variable, on which the waiting methods block. Sending, closing and stopping go the
 * other way: they are posted to the loop, so that they run on the server's thread.
 */
#include "test_ws_server.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

namespace castcode_test {

using WsServer = websocketpp::server<websocketpp::config::asio>;

// The mutex guards the fields declared after it. The port needs no lock because it is written
// before the thread starts and not changed afterwards.
struct TestWsServer::Impl {
  WsServer server;
  std::thread thread;
  uint16_t port = 0;

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::deque<Frame> frames;
  websocketpp::connection_hdl latest;
  int connections = 0;
  std::optional<CloseInfo> clientClose;
};

TestWsServer::TestWsServer() : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.server.init_asio();
  s.server.clear_access_channels(websocketpp::log::alevel::all);
  s.server.clear_error_channels(websocketpp::log::elevel::all);
  s.server.set_open_handler([&s](websocketpp::connection_hdl hdl) {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.latest = hdl;
    ++s.connections;
    // A close recorded for an earlier connection must not satisfy a wait that concerns this one.
    s.clientClose.reset();
    s.changed.notify_all();
  });
  s.server.set_message_handler([&s](websocketpp::connection_hdl, WsServer::message_ptr message) {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.frames.push_back(Frame{s.connections, message->get_payload(), std::chrono::steady_clock::now()});
    s.changed.notify_all();
  });
  s.server.set_close_handler([&s](websocketpp::connection_hdl hdl) {
    WsServer::connection_ptr con = s.server.get_con_from_hdl(hdl);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.clientClose = CloseInfo{con->get_remote_close_code(), con->get_remote_close_reason()};
    s.changed.notify_all();
  });
  // Port 0 asks the system for a free port, so the number can be read back only after listening
  // has begun.
  s.server.listen(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  asio::error_code ec;
  s.port = s.server.get_local_endpoint(ec).port();
  s.server.start_accept();
  // Started last, so the handlers and the port are in place before the loop runs.
  s.thread = std::thread([&s] { s.server.run(); });
}

TestWsServer::~TestWsServer() {
  // Stopping makes run() return; without it the join below would not end. The join also keeps
  // impl_ alive until the posted work is done.
  asio::post(impl_->server.get_io_service(), [this] { impl_->server.stop(); });
  impl_->thread.join();
}

std::string TestWsServer::uri() const {
  return "ws://127.0.0.1:" + std::to_string(impl_->port) + "/castcode";
}

std::optional<TestWsServer::Frame> TestWsServer::nextFrame(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  // The predicate is tested before waiting, so a frame already queued is returned at once, and a
  // wake-up for another event does not end the wait.
  if (!impl_->changed.wait_for(lock, timeout, [this] { return !impl_->frames.empty(); })) return std::nullopt;
  Frame frame = impl_->frames.front();
  impl_->frames.pop_front();
  return frame;
}

std::optional<TestWsServer::Frame> TestWsServer::nextFrameWithCmd(const std::string& cmd,
                                                                  std::chrono::milliseconds timeout) {
  // One deadline covers all skipped frames: with a 5000 ms timeout and a heartbeat taken after
  // 3000 ms, the next wait gets at most 2000 ms. Skipped frames leave the queue and cannot be
  // fetched later.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    std::optional<Frame> frame = nextFrame(left);
    if (!frame) return std::nullopt;
    // With exceptions turned off, text that is not JSON gives a discarded value, which is not an
    // object and so is skipped.
    nlohmann::json json = nlohmann::json::parse(frame->text, nullptr, false);
    if (json.is_object() && json.value("cmd", "") == cmd) return frame;
  }
}

void TestWsServer::send(const std::string& text, bool binary) {
  websocketpp::connection_hdl hdl;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // The handle is copied under the lock because the open handler may replace it; the posted work
    // then keeps to the connection chosen here.
    hdl = impl_->latest;
  }
  auto opcode = binary ? websocketpp::frame::opcode::binary : websocketpp::frame::opcode::text;
  asio::post(impl_->server.get_io_service(), [this, hdl, text, opcode] {
    // Passing an error code keeps a send to a connection already gone from throwing on the loop
    // thread; the message is then dropped.
    websocketpp::lib::error_code ec;
    impl_->server.send(hdl, text, opcode, ec);
  });
}

void TestWsServer::closeLatest() {
  websocketpp::connection_hdl hdl;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    hdl = impl_->latest;
  }
  asio::post(impl_->server.get_io_service(), [this, hdl] {
    websocketpp::lib::error_code ec;
    impl_->server.close(hdl, websocketpp::close::status::going_away, "test close", ec);
  });
}

int TestWsServer::connectionCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->connections;
}

std::optional<TestWsServer::CloseInfo> TestWsServer::waitClientClose(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  // The result of the wait is not needed: after a timeout clientClose is still empty and is
  // returned as nullopt. A recorded status stays stored, so it can be asked for again.
  impl_->changed.wait_for(lock, timeout, [this] { return impl_->clientClose.has_value(); });
  return impl_->clientClose;
}

}  // namespace castcode_test
