#pragma once
// A second-generation call leg as the call registry drives it; implemented by
// the sessions' leg template, which turns each operation into one message.
#include <cstdint>
#include <string>

#include "core/ovixcast2/cast2_channel_answer.h"

namespace cm {

class OvixCast2Call {
 public:
  explicit OvixCast2Call(const std::string& tokon) : m_tokon(tokon) {}
  virtual ~OvixCast2Call() = default;
  OvixCast2Call(const OvixCast2Call&) = delete;
  OvixCast2Call& operator=(const OvixCast2Call&) = delete;

  virtual int32_t getClientType() const = 0;
  virtual void setClientType(int32_t type) = 0;
  virtual int32_t getState() const = 0;
  virtual void reject(int32_t error) = 0;
  virtual void accept(const Cast2ChannelAnswer& answer) = 0;
  virtual int32_t hangup() = 0;
  virtual int32_t notify(int32_t status) = 0;
  virtual int32_t update(int32_t ctrl, int32_t value) = 0;
  virtual void update_media(const Cast2ChannelAnswer& answer) = 0;
  virtual void media_status(uint16_t audioLoss, uint16_t videoLoss) = 0;
  // 0 until the registry assigns one (5,000,000 ... 5,999,999).
  virtual int32_t getChannelId() const { return m_channelId; }
  virtual void setChannelId(int32_t channelId) { m_channelId = channelId; }

  // The session's token digest, carried as "tokon" by every message of the leg.
  const std::string& getTokon() const { return m_tokon; }
  // The owning session's id: the key in its call table and the "session" of its messages.
  int32_t getSessionId() const { return m_sessionId; }
  void setSessionId(int32_t sessionId) { m_sessionId = sessionId; }
  const std::string& getSenderId() const { return m_senderId; }
  // `isToken`: the login named no sender id, so the id is the session token and logs hide it.
  void setSenderId(const std::string& senderId, bool isToken = false) {
    m_senderId = senderId;
    m_senderIdIsToken = isToken;
  }
  bool senderIdIsToken() const { return m_senderIdIsToken; }

 protected:
  std::string m_tokon;
  int32_t m_sessionId = -1;
  int32_t m_channelId = 0;
  std::string m_senderId;
  bool m_senderIdIsToken = false;
};

}  // namespace cm
