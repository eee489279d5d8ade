#pragma once
// What the TCP and UDP session bases share: the call table and its ending, and the queued
// write (a 64 KiB send block with a message queue behind it) that never waits on the socket.
#include <ace/Event_Handler.h>
#include <ace/Message_Block.h>
#include <ace/Message_Queue.h>
#include <ace/Synch_Traits.h>
#include <ace/Time_Value.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/logger.h"
#include "core/ovixcast/close_reason.h"
#include "core/ovixcast2/ovixcast2_call_map.h"
#include "core/ovixcast2/ovixcast2_call_user.h"
#include "framework/thread_check.h"

namespace cm {

class IOThread;

// Transport supplies: User (the connection user interface), Connection (send, scheduleWrite,
// cancelWrite, getIOThread, setUser) and kTag, the name its log lines start with.
template <class Transport>
class OvixCast2SessionCore : public Transport::User, public ACE_Event_Handler {
 public:
  using Connection = typename Transport::Connection;

  static constexpr size_t kSendBlockSize = 65536;
  static constexpr size_t kQueueWaterMark = 16384;

  OvixCast2SessionCore(const OvixCast2SessionCore&) = delete;
  OvixCast2SessionCore& operator=(const OvixCast2SessionCore&) = delete;

  int onWritable() override {
    if (doSend() < 0) this->onError(kCloseConnectionEnded);
    return 0;
  }

  virtual int onOvixCast2Message(const std::string& text) = 0;
  virtual int onSessionClose(int reason) = 0;

  // Queued write: 0 accepted (written now or left for writability reports), -1 refused,
  // -2 no connection. Bytes leave in the order they were accepted.
  int send(const char* data, unsigned len) {
    OVIX_ASSERT_ON_THREAD(m_ioThread);
    if (!m_connection) {
      LOG_E("session send, no connection!");
      return -2;
    }
    if (m_sendBlock.space() >= len && m_sendQueue.is_empty()) {
      if (m_sendBlock.copy(data, len) != 0) return -1;
    } else {
      auto* block = new ACE_Message_Block(len);
      if (block->copy(data, len) != 0) {
        block->release();
        return -1;
      }
      ACE_Time_Value noWait = ACE_Time_Value::zero;
      if (m_sendQueue.enqueue_tail(block, &noWait) == -1) {
        block->release();
        return -1;
      }
    }
    this->onWritable();
    return 0;
  }

  // 0 all well, -1 write failed, -2 the connection has no reactor (or is gone).
  int doSend() {
    if (sendStopped()) return 0;
    if (!m_connection) return -2;
    const size_t n = m_sendBlock.length();
    LOG_D("%s, doSend buf:%d.", Transport::kTag, static_cast<int>(n));
    if (n == 0) return flushQueue();
    const ssize_t written = m_connection->send(m_sendBlock.rd_ptr(), static_cast<unsigned>(n));
    if (written == 0) {
      LOG_D("%s, doSend buf len:%d n:%d.", Transport::kTag, static_cast<int>(n), 0);
      return -1;
    }
    if (written > 0 && static_cast<size_t>(written) == n) {
      m_sendBlock.reset();
      return flushQueue();
    }
    if (written > 0) {
      m_sendBlock.rd_ptr(static_cast<size_t>(written));
      m_sendBlock.crunch();
      return m_connection->scheduleWrite();
    }
    const int error = errno;
    if (error == EWOULDBLOCK || error == EAGAIN) return m_connection->scheduleWrite();
    LOG_D("%s, doSend buf len:%d n:%d errno:%d.", Transport::kTag, static_cast<int>(n), -1, error);
    return -1;
  }

  int flushQueue() {
    if (!m_connection) return -2;
    if (m_sendQueue.is_empty()) return m_connection->cancelWrite();
    ACE_Message_Block* head = nullptr;
    ACE_Time_Value noWait = ACE_Time_Value::zero;
    // The head stays queued while it is written, so a partial write never has to be put back.
    if (m_sendQueue.peek_dequeue_head(head, &noWait) == -1 || !head) return -1;
    const size_t n = head->length();
    const ssize_t written = m_connection->send(head->rd_ptr(), static_cast<unsigned>(n));
    if (written == 0) {
      dropQueueHead();
      return -1;
    }
    if (written > 0 && static_cast<size_t>(written) == n) {
      dropQueueHead();
      return m_sendQueue.is_empty() ? m_connection->cancelWrite() : 0;
    }
    if (written > 0) {
      head->rd_ptr(static_cast<size_t>(written));
      m_sendQueue.message_length(m_sendQueue.message_length() - static_cast<size_t>(written));
      return m_connection->scheduleWrite();
    }
    const int error = errno;
    if (error == EWOULDBLOCK || error == EAGAIN) return m_connection->scheduleWrite();
    dropQueueHead();
    return -1;
  }

  // Used directly by the sessions and their call legs.
  OvixCast2CallUser* m_callUser;
  Connection* m_connection = nullptr;
  IOThread* m_ioThread = nullptr;
  OvixCast2CallMap m_calls;
  int32_t m_sendSeq = 0;
  ACE_Message_Block m_sendBlock{kSendBlockSize};
  ACE_Message_Queue<ACE_NULL_SYNCH> m_sendQueue{kQueueWaterMark, kQueueWaterMark};

 protected:
  explicit OvixCast2SessionCore(OvixCast2CallUser* callUser)
      : ACE_Event_Handler(nullptr, 0), m_callUser(callUser) {}
  ~OvixCast2SessionCore() override = default;

  // TCP stops writing once closed; UDP never does.
  virtual bool sendStopped() const { return false; }
  // Lets go of the attached connection as the transport requires.
  virtual void releaseConnection() = 0;

  // Every call of the table ends once with the reason, then the connection goes, then the session hears it.
  int closeSession(int reason) {
    LOG_I("session onClose for reason %d.", reason);
    std::vector<std::shared_ptr<OvixCast2Call>> calls;
    calls.reserve(m_calls.size());
    for (const auto& entry : m_calls) calls.push_back(entry.second);
    for (const auto& call : calls) {
      if (m_callUser) m_callUser->onOvixCast2CallEnd(call, reason);
    }
    m_calls.clear();
    releaseConnection();
    return onSessionClose(reason);
  }

 private:
  void dropQueueHead() {
    ACE_Message_Block* head = nullptr;
    ACE_Time_Value noWait = ACE_Time_Value::zero;
    if (m_sendQueue.dequeue_head(head, &noWait) != -1 && head) head->release();
  }
};

}  // namespace cm
