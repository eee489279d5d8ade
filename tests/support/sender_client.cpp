/*
 * Plays the sender's side of a JSON control protocol over a UDP or TCP link. Each request method
 * sends a message with a new sequence number and waits for the answer of a given name. login()
 * stores the token digest and setup() the session number that later requests carry, so the usual
 * order is login, setup, then the rest. Messages that arrive during a wait for another name go to
 * kept_, which the reading methods look at before the link.
 */
#include "sender_client/sender_client.h"

#include <thread>

#include "sender_client/tcp_sender_link.h"
#include "sender_client/udp_sender_link.h"

namespace sender_client {

namespace {

std::chrono::milliseconds leftUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // A deadline already passed gives zero, never a negative timeout.
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

}  // namespace

SenderClient::SenderClient(Transport transport, uint16_t port) : transport_(transport) {
  if (transport == Transport::Udp) {
    link_ = std::make_unique<UdpSenderLink>();
  } else {
    link_ = std::make_unique<TcpSenderLink>();
  }
  // A failed open does not throw; loggedIn() finds out through isOpen().
  open_ = link_->open(port);
}

bool SenderClient::send(const Json::Value& message) { return sendText(messageText(message)); }

bool SenderClient::sendText(const std::string& text) {
  // Stored before the send, so it holds the text even if sending fails.
  lastSent_ = text;
  return link_->sendText(text);
}

std::optional<Received> SenderClient::readOne(std::chrono::steady_clock::time_point deadline) {
  std::optional<std::string> text = link_->receiveText(leftUntil(deadline));
  if (!text) return std::nullopt;
  // The receiver only sends JSON objects; anything else stays visible by its text.
  std::optional<Json::Value> json = parseMessage(*text);
  // Text that is not a JSON object still counts as received, with an empty object beside it;
  // nullopt means that no text came.
  return Received{*text, json ? *json : Json::Value(Json::objectValue)};
}

std::optional<Received> SenderClient::receive(std::chrono::milliseconds timeout) {
  // The oldest kept message comes first, and the timeout plays no part then.
  if (!kept_.empty()) {
    Received first = kept_.front();
    kept_.pop_front();
    return first;
  }
  return readOne(std::chrono::steady_clock::now() + timeout);
}

std::optional<Received> SenderClient::waitFor(const std::string& name, std::chrono::milliseconds timeout) {
  // A message that came during an earlier wait can satisfy this one. It is erased, so it is handed
  // out once.
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->name() == name) {
      Received found = *it;
      kept_.erase(it);
      return found;
    }
  }
  // One deadline covers the whole wait, so a stream of other messages cannot prolong it.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    std::optional<Received> next = readOne(deadline);
    if (!next) return std::nullopt;
    if (next->name() == name) return next;
    kept_.push_back(*next);
  }
}

bool SenderClient::quietFor(std::chrono::milliseconds wait) {
  // A message kept from an earlier wait also counts as not quiet.
  if (!kept_.empty()) return false;
  std::optional<Received> next = readOne(std::chrono::steady_clock::now() + wait);
  if (!next) return true;
  // Kept, so the message that broke the silence can still be read by receive() or waitFor().
  kept_.push_back(*next);
  return false;
}

std::unique_ptr<SenderClient> SenderClient::loggedIn(Transport transport, uint16_t port,
                                                     std::chrono::milliseconds answerWait,
                                                     std::chrono::milliseconds retryGap, int attempts,
                                                     const LoginParams& params) {
  // Each attempt uses a new client, so no socket, token or kept message carries over from a failed
  // one. The gap follows every failed attempt, the last included; zero attempts give nullptr.
  for (int attempt = 0; attempt < attempts; ++attempt) {
    auto client = std::make_unique<SenderClient>(transport, port);
    if (client->isOpen()) {
      auto answer = client->login(params, answerWait);
      if (answer && answer->intValue("error") == 0) return client;
    }
    std::this_thread::sleep_for(retryGap);
  }
  return nullptr;
}

std::optional<Received> SenderClient::login(const LoginParams& params, std::chrono::milliseconds timeout) {
  if (!send(loginMessage(nextSeq(), params))) return std::nullopt;
  std::optional<Received> answer = waitFor("login_rsp", timeout);
  // An answer with an error or an empty token leaves the earlier token_ and digest_ in place.
  if (answer && answer->intValue("error") == 0 && !answer->textValue("tokon").empty()) {
    token_ = answer->textValue("tokon");
    digest_ = tokenDigest(token_);
  }
  return answer;
}

std::optional<Received> SenderClient::setup(const SetupParams& params, std::chrono::milliseconds timeout) {
  // A token given in the params replaces the digest, even if it is empty, which lets a test send a
  // wrong one.
  const std::string tokon = params.tokon ? *params.tokon : digest_;
  if (!send(setupMessage(nextSeq(), tokon, params))) return std::nullopt;
  std::optional<Received> answer = waitFor("setup_rsp", timeout);
  // The old session number is the fallback when the answer carries none.
  if (answer && answer->intValue("error") == 0) session_ = answer->intValue("session", session_);
  return answer;
}

std::optional<Received> SenderClient::heartbeat(std::chrono::milliseconds timeout) {
  if (!send(heartbeatMessage(nextSeq(), digest_, session_))) return std::nullopt;
  // In this and the following requests nullopt means either that the send failed or that no answer
  // came in time. An answer that reports an error is still returned, so callers have to look at
  // it.
  return waitFor("heart_beat", timeout);
}

std::optional<Received> SenderClient::update(int ctrl, int value, std::chrono::milliseconds timeout) {
  if (!send(updateMessage(nextSeq(), digest_, session_, ctrl, value))) return std::nullopt;
  return waitFor("common_rsp", timeout);
}

std::optional<Received> SenderClient::updateMedia(const std::optional<VideoFormat>& media,
                                                  std::chrono::milliseconds timeout) {
  // Unset media leaves the format out of the message instead of sending an empty one.
  if (!send(updateMediaMessage(nextSeq(), digest_, session_, media))) return std::nullopt;
  return waitFor("update_media_rsp", timeout);
}

std::optional<Received> SenderClient::hangup(std::chrono::milliseconds timeout) {
  if (!send(hangupMessage(nextSeq(), digest_, session_))) return std::nullopt;
  return waitFor("hangup_rsp", timeout);
}

}  // namespace sender_client
