#pragma once
// A sender of the second-generation signalling protocol for tests: logs in, sets up, keeps
// the call alive, updates and hangs up over UDP or TCP, and keeps what the receiver sent.
#include <json/json.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "sender_client/sender_link.h"
#include "sender_client/sender_messages.h"

namespace sender_client {

enum class Transport { Udp, Tcp };

// One message from the receiver: its exact text and the parsed object.
struct Received {
  std::string text;
  Json::Value json;

  std::string name() const { return json.get("msg", "").asString(); }
  int intValue(const char* key, int fallback = -9999) const {
    const Json::Value& v = json[key];
    return v.isInt() ? v.asInt() : fallback;
  }
  std::string textValue(const char* key) const {
    const Json::Value& v = json[key];
    return v.isString() ? v.asString() : std::string();
  }
};

class SenderClient {
 public:
  static constexpr std::chrono::milliseconds kReplyWait{2000};

  // Opens the link to 127.0.0.1:port at once; check isOpen().
  SenderClient(Transport transport, uint16_t port);

  // A client whose login was answered with "error" 0, trying up to `attempts` times while the
  // receiver starts; null when none was.
  static std::unique_ptr<SenderClient> loggedIn(Transport transport, uint16_t port,
                                                std::chrono::milliseconds answerWait,
                                                std::chrono::milliseconds retryGap, int attempts = 40,
                                                const LoginParams& params = {});

  bool isOpen() const { return open_; }
  Transport transport() const { return transport_; }
  SenderLink& link() { return *link_; }

  // The sender's own running "seq".
  int nextSeq() { return seq_++; }
  bool send(const Json::Value& message);
  // A text exactly as given, as one message.
  bool sendText(const std::string& text);
  const std::string& lastSentText() const { return lastSent_; }

  // The next message of any name (earlier kept ones first).
  std::optional<Received> receive(std::chrono::milliseconds timeout = kReplyWait);
  // The first message named `name`; others are kept, in order, for later calls.
  std::optional<Received> waitFor(const std::string& name, std::chrono::milliseconds timeout = kReplyWait);
  // True when nothing is kept and nothing arrives within the wait.
  bool quietFor(std::chrono::milliseconds wait);

  // Each step sends its message and waits for the receiver's answer to it.
  std::optional<Received> login(const LoginParams& params = {},
                                std::chrono::milliseconds timeout = kReplyWait);
  std::optional<Received> setup(const SetupParams& params = {},
                                std::chrono::milliseconds timeout = kReplyWait);
  std::optional<Received> heartbeat(std::chrono::milliseconds timeout = kReplyWait);
  std::optional<Received> update(int ctrl, int value, std::chrono::milliseconds timeout = kReplyWait);
  std::optional<Received> updateMedia(const std::optional<VideoFormat>& media,
                                      std::chrono::milliseconds timeout = kReplyWait);
  // Over UDP a hang-up that ends the call is not answered: expect nullopt there.
  std::optional<Received> hangup(std::chrono::milliseconds timeout = kReplyWait);

  // From the last login answered with "error" 0.
  const std::string& token() const { return token_; }
  const std::string& digest() const { return digest_; }
  // From the last accepted setup; -1 before.
  int session() const { return session_; }
  void setSession(int session) { session_ = session; }

 private:
  std::optional<Received> readOne(std::chrono::steady_clock::time_point deadline);

  Transport transport_;
  std::unique_ptr<SenderLink> link_;
  bool open_ = false;
  int seq_ = 1;
  std::string lastSent_;
  std::deque<Received> kept_;
  std::string token_;
  std::string digest_;
  int session_ = -1;
};

}  // namespace sender_client
