/*
 * Cuts the bytes a TcpConnection reads into whole PDUs for onPdu and writes outgoing bytes as the
 * socket takes them. onData keeps an unfinished PDU in recvBuf, with bufferState and recvLen
 * telling how far it got. send fills sendBlock, or sendQueue once something waits there; doSend
 * and flushQueue drain them in that order, again from onWritable after the socket was full. Write
 * failures and oversized bodies end in onClose, which ends the calls, cancels the idle timer,
 * detaches the connection and then calls onSessionClose.
 */
#include "core/ovixcast/session_base.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/logger.h"
#include "core/ovixcast/call.h"
#include "core/ovixcast/close_reason.h"
#include "core/ovixcast/i_call_user.h"
#include "core/ovixcast/pdu_bodies.h"
#include "core/ovixcast/pdu_header.h"
#include "core/ovixcast/prenda_pdu.h"
#include "core/ovixcast/tcp_connection.h"
#include "framework/io_thread.h"

namespace cm {

namespace {

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

SessionBase::SessionBase(ICallUser* user, TcpConnection* conn, const ACE_Time_Value& idleTimeout)
    : callUser(user), sendBlock(kSendBlockSize), idleTimeout_(idleTimeout) {
  attachConnection(conn);
}

// The timer and the connection both hold a plain pointer to this session, so both must let go of
// it before the memory is freed.
SessionBase::~SessionBase() {
  if (m_tidIdle1 != -1 && ioThread) ioThread->cancelTimer(m_tidIdle1);
  m_tidIdle1 = -1;
  detachConnection();
  releaseQueue();
}

// Attaching the same connection again keeps it and restarts the idle timer; a different one first
// releases the old connection.
void SessionBase::attachConnection(TcpConnection* conn) {
  if (connection && connection != conn) detachConnection();
  connection = conn;
  if (!connection) return;
  ioThread = connection->getIOThread();
  connection->setUser(this);
  if (!ioThread) return;
  // One idle timer per session: a timer left armed would outlive the session.
  if (m_tidIdle1 != -1) ioThread->cancelTimer(m_tidIdle1);
  m_tidIdle1 = ioThread->scheduleTimer(this, &m_tidIdle1, idleTimeout_, false);
}

// Clears the member and the connection's user first, so the connection cannot call back into this
// session. The pointer must not be used after asyncDelete, which may delete at once.
void SessionBase::detachConnection() {
  if (!connection) return;
  TcpConnection* conn = connection;
  connection = nullptr;
  conn->setUser(nullptr);
  conn->close();
  conn->asyncDelete();
}

void SessionBase::setBufferState(int state) {
  if (state == bufferState) return;
  LOG_I("BufferState from %d to %d", bufferState, state);
  bufferState = state;
}

void SessionBase::appendToRecvBuf(const char* data, unsigned len) {
  // Callers stay within the PDU that acceptBodyLength admitted, which always fits.
  if (len > kRecvBufSize - recvLen) return;
  std::memcpy(recvBuf + recvLen, data, len);
  recvLen += len;
}

// On false the session has already been closed through onError, so the caller must return without
// reading further.
bool SessionBase::acceptBodyLength(uint32_t bodyLength) {
  if (bodyLength <= kLargestPduBody) return true;
  LOG_E("session recv body length %u above %u, closing", bodyLength, kLargestPduBody);
  onError(kCloseRecvOverflow);
  return false;
}

int SessionBase::onData(const char* data, unsigned len) {
  // onPdu may close the session and drop its last holder; self keeps the members valid until the
  // loop has tested is_closing.
  std::shared_ptr<SessionBase> self = hold();
  LOG_D("session recv %d bytes", static_cast<int>(len));
  const char* p = data;
  unsigned n = len;
  while (n > 0 && !is_closing) {
    if (bufferState == BS_EMPTY) {
      if (n < PduHeader::kSize) {
        appendToRecvBuf(p, n);
        setBufferState(BS_PART_HEADER);
        return 0;
      }
      uint32_t bodyLength = PrendaPdu::peekBodyLength(p);
      if (!acceptBodyLength(bodyLength)) return 0;
      unsigned total = PduHeader::kSize + bodyLength;
      // With 100-byte bodies a PDU is 28 + 100 = 128 bytes. A read of 300 hands on two and leaves
      // 44, stored as BS_PART_BODY; the next read must bring 128 - 44 = 84 more.
      if (n >= total) {
        // Whole PDUs inside one read are handed on where they lie.
        onPdu(p, total);
        p += total;
        n -= total;
        continue;
      }
      appendToRecvBuf(p, n);
      setBufferState(BS_PART_BODY);
      return 0;
    }
    if (bufferState == BS_PART_HEADER) {
      if (recvLen >= PduHeader::kSize) {
        LOG_E("invalid len %d,%d in state BS_PART_HEADER", static_cast<int>(PduHeader::kSize),
              static_cast<int>(recvLen));
      }
      if (recvLen + n < PduHeader::kSize) {
        appendToRecvBuf(p, n);
        return 0;
      }
      // Takes just the missing header bytes, since the body length is read from a whole header:
      // with 10 stored, 18 are copied.
      unsigned need = PduHeader::kSize - recvLen;
      appendToRecvBuf(p, need);
      p += need;
      n -= need;
      if (!acceptBodyLength(PrendaPdu::peekBodyLength(recvBuf))) return 0;
      setBufferState(BS_PART_BODY);
      if (PrendaPdu::peekBodyLength(recvBuf) > 0) continue;
      // A header-only PDU is complete with its header: hand it on without waiting for more bytes.
    }
    // BS_PART_BODY
    unsigned total = PduHeader::kSize + PrendaPdu::peekBodyLength(recvBuf);
    unsigned need = total - recvLen;
    if (n < need) {
      appendToRecvBuf(p, n);
      return 0;
    }
    appendToRecvBuf(p, need);
    p += need;
    n -= need;
    onPdu(recvBuf, total);
    setBufferState(BS_EMPTY);
    recvLen = 0;
  }
  return 0;
}

int SessionBase::send(const char* data, unsigned len) {
  if (!connection) {
    LOG_E("session send, no connection!");
    return -2;
  }
  std::shared_ptr<SessionBase> self = hold();
  // sendBlock goes out before the queue, so once a block is queued later data must queue too, even
  // if sendBlock has room; otherwise it would overtake.
  if (sendQueue.empty() && sendBlock.space() >= len) {
    if (sendBlock.copy(data, len) != 0) return -1;
  } else {
    // The mark is tested before adding, so the queue may end above it: at 16383 bytes a further
    // block is still taken, at 16384 it is refused and the session stays open.
    if (sendQueueBytes >= kSendQueueMark) return -1;
    // A block of its own: callers' buffers live only for the call.
    auto* block = new ACE_Message_Block(len);
    if (block->copy(data, len) != 0) {
      block->release();
      return -1;
    }
    sendQueue.push_back(block);
    sendQueueBytes += len;
  }
  if (doSend() < 0) {
    onError(kCloseConnectionEnded);
    return kSendWriteFailed;
  }
  return 0;
}

int SessionBase::onWritable() {
  std::shared_ptr<SessionBase> self = hold();
  if (doSend() < 0) onError(kCloseConnectionEnded);
  return 0;
}

int SessionBase::doSend() {
  if (is_closing) return 0;
  if (!connection) return -2;
  const size_t len = sendBlock.length();
  LOG_D("session, doSend buf:%d.\n", static_cast<int>(len));
  if (len == 0) return flushQueue();
  ssize_t n = connection->send(sendBlock.rd_ptr(), static_cast<unsigned>(len));
  if (n == 0) {
    LOG_D("session, doSend buf len:%d n:%d.\n", static_cast<int>(len), static_cast<int>(n));
    return -1;
  }
  if (n < 0) {
    int error = errno;
    if (!wouldBlock(error)) {
      LOG_D("session, doSend buf len:%d n:%d errno:%d.\n", static_cast<int>(len), static_cast<int>(n), error);
      return -1;
    }
    return connection->scheduleWrite();
  }
  if (static_cast<size_t>(n) == len) {
    sendBlock.reset();
    return flushQueue();
  }
  // Moves the unsent rest to the front so that its space can be used again: with 1000 of 3000
  // bytes written, 2000 remain and 63536 are free.
  sendBlock.rd_ptr(static_cast<size_t>(n));
  sendBlock.crunch();
  return connection->scheduleWrite();
}

int SessionBase::flushQueue() {
  if (!connection) return -2;
  // Written until the socket is full: write readiness is only asked for while bytes wait.
  while (!sendQueue.empty()) {
    ACE_Message_Block* head = sendQueue.front();
    const size_t len = head->length();
    ssize_t n = connection->send(head->rd_ptr(), static_cast<unsigned>(len));
    // On a failed write the head goes together with its remaining byte count, so sendQueueBytes
    // keeps matching the queue; send and onWritable then close the session.
    if (n == 0 || (n < 0 && !wouldBlock(errno))) {
      sendQueue.pop_front();
      sendQueueBytes -= len;
      head->release();
      return -1;
    }
    if (n < 0) return connection->scheduleWrite();
    head->rd_ptr(static_cast<size_t>(n));
    sendQueueBytes -= static_cast<size_t>(n);
    if (head->length() > 0) return connection->scheduleWrite();
    sendQueue.pop_front();
    head->release();
  }
  return connection->cancelWrite();
}

void SessionBase::releaseQueue() {
  for (ACE_Message_Block* block : sendQueue) block->release();
  sendQueue.clear();
  sendQueueBytes = 0;
}

void SessionBase::removeCall(const std::shared_ptr<Call>& call) {
  if (!call) return;
  calls.erase(*call->getCallId());
}

int SessionBase::closeSession(int reason) {
  std::shared_ptr<SessionBase> self = hold();
  detachConnection();
  return onSessionClose(reason);
}

int SessionBase::onError(int reason) {
  LOG_E("session onError for reason %d.", reason);
  return onClose(reason);
}

int SessionBase::onClose(int reason) {
  std::shared_ptr<SessionBase> self = hold();
  if (is_closing) {
    LOG_E("donothing is_closing is true session onClose for reason %d.", reason);
    return 0;
  }
  // Set before the callbacks, so an onClose reached from inside them returns at once.
  is_closing = true;
  LOG_I("session onClose for reason %d.", reason);
  // A copy, because onCallEnd may lead to removeCall, and erasing from the map while walking it
  // would break the iteration.
  std::vector<std::shared_ptr<Call>> ending;
  ending.reserve(calls.size());
  for (const auto& entry : calls) ending.push_back(entry.second);
  if (callUser) {
    for (const auto& call : ending) callUser->onCallEnd(call, reason);
  }
  calls.clear();
  if (m_tidIdle1 != -1) {
    if (ioThread) ioThread->cancelTimer(m_tidIdle1);
    m_tidIdle1 = -1;
  }
  detachConnection();
  return onSessionClose(reason);
}

// Firing just logs and leaves the session open. The id is cleared so that a later close does not
// cancel a timer that is already spent.
int SessionBase::handle_timeout(const ACE_Time_Value&, const void*) {
  LOG_I("session idle timeout %d m_tidIdle1.", static_cast<int>(uid));
  m_tidIdle1 = -1;
  return 0;
}

int SessionBase::handle_signal(int, siginfo_t*, ucontext_t*) { return -1; }

}  // namespace cm
