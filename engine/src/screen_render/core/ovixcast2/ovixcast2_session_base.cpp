/*
 * Cuts a TCP byte stream into NUL-terminated texts and looks after the connection's lifetime.
 * onData collects bytes in a fixed buffer, and dispatchTexts passes each complete text to
 * onOvixCast2Message; sendText adds the same terminator on the way out. Data and close calls must
 * come on the I/O thread.
 */
#include "core/ovixcast2/ovixcast2_session_base.h"

#include <algorithm>
#include <cstring>

#include "core/ovixcast2/log_mask.h"
#include "framework/thread_check.h"

namespace cm {

OvixCast2SessionBase::OvixCast2SessionBase(OvixCast2CallUser* callUser, TcpConnection* connection)
    : OvixCast2SessionCore<OvixCast2TcpTransport>(callUser) {
  attachConnection(connection);
}

OvixCast2SessionBase::~OvixCast2SessionBase() { detachConnection(); }

void OvixCast2SessionBase::attachConnection(TcpConnection* connection) {
  // Attaching the same connection again must not close it, hence the comparison.
  if (m_connection && m_connection != connection) detachConnection();
  m_connection = connection;
  if (connection) {
    m_ioThread = connection->getIOThread();
    connection->setUser(this);
  }
}

void OvixCast2SessionBase::detachConnection() {
  if (!m_connection) return;
  TcpConnection* connection = m_connection;
  // Cleared first so that a nested call finds nothing to do; the user is unset before close() so
  // that closing does not call back into this session.
  m_connection = nullptr;
  connection->setUser(nullptr);
  connection->close();
  connection->asyncDelete();
}

void OvixCast2SessionBase::releaseConnection() { detachConnection(); }

int OvixCast2SessionBase::onData(const char* data, unsigned len) {
  OVIX_ASSERT_ON_THREAD(m_ioThread);
  // Complete texts are cut as the bytes come in, so a read carrying several texts only
  // fails on a text that really is too long.
  while (len > 0) {
    // Still full after dispatchTexts means one text without a NUL fills the whole buffer; the rest
    // of the read is dropped.
    if (buffer_idx >= kRecvBufferSize) {
      LOG_W("buffer_idx: %d , length: %d", static_cast<int>(buffer_idx), static_cast<int>(len));
      LOG_E("Buffer overflow");
      onError(kCloseRecvOverflow);
      return 0;
    }
    // With 10 bytes free and 25 arriving, 10 are copied and dispatched before the other 15 are
    // tried.
    const uint32_t chunk = std::min<uint32_t>(len, kRecvBufferSize - buffer_idx);
    std::memcpy(m_recvBuf + buffer_idx, data, chunk);
    buffer_idx += chunk;
    data += chunk;
    len -= chunk;
    dispatchTexts();
  }
  return 0;
}

void OvixCast2SessionBase::dispatchTexts() {
  uint32_t start = 0;
  while (start < buffer_idx) {
    const void* nul = std::memchr(m_recvBuf + start, '\0', buffer_idx - start);
    if (!nul) break;
    const uint32_t end = static_cast<uint32_t>(static_cast<const char*>(nul) - m_recvBuf);
    std::string text(m_recvBuf + start, end - start);
    start = end + 1;
    onOvixCast2Message(text);
  }
  if (start > 0) {
    // For "ab\0cd", "ab" is dispatched, start becomes 3, and the unfinished "cd" moves to the
    // front with buffer_idx 2.
    std::memmove(m_recvBuf, m_recvBuf + start, buffer_idx - start);
    buffer_idx -= start;
  }
}

int OvixCast2SessionBase::sendText(const std::string& text) {
  if (Logger::instance().logLevel() >= LOG_DEBUG) LOG_D("send msg:%s", maskSecrets(text).c_str());
  // c_str() carries the terminating NUL that ends the text on the wire.
  return send(text.c_str(), static_cast<unsigned>(text.size() + 1));
}

int OvixCast2SessionBase::onClose(int reason) {
  OVIX_ASSERT_ON_THREAD(m_ioThread);
  if (m_sessionClosed) return 0;
  // Set before closeSession so that a nested or repeated close returns at once.
  m_sessionClosed = true;
  return closeSession(reason);
}

int OvixCast2SessionBase::onError(int reason) {
  LOG_E("session onError for reason %d.", reason);
  return 0;
}

}  // namespace cm
