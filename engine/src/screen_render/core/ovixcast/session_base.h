#pragma once
#include <ace/Event_Handler.h>
#include <ace/Message_Block.h>
#include <ace/Time_Value.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "core/ovixcast/call_id.h"
#include "core/ovixcast/i_tcp_connection_user.h"
#include "framework/i_event.h"

namespace cm {

class Call;
class ICallUser;
class IOThread;
class TcpConnection;

// The transport half of one first-generation connection: cuts the byte stream into
// PDUs, buffers and queues what it sends, keeps the connection's calls and closes
// everything in one place. Lives on the connection's reactor thread, held by shared pointers.
class SessionBase : public ITcpConnectionUser,
                    public ACE_Event_Handler,
                    public IEvent,
                    public std::enable_shared_from_this<SessionBase> {
 public:
  enum BufferState { BS_EMPTY = 0, BS_PART_HEADER = 1, BS_PART_BODY = 2 };

  static constexpr size_t kRecvBufSize = 8192;
  static constexpr size_t kSendBlockSize = 65536;
  // While the queued blocks hold this many bytes, further blocks are refused.
  static constexpr size_t kSendQueueMark = 16384;
  // send(): the write failed and the session closed.
  static constexpr int kSendWriteFailed = -6;

  SessionBase(ICallUser* callUser, TcpConnection* connection,
              const ACE_Time_Value& idleTimeout = ACE_Time_Value(15));
  ~SessionBase() override;
  SessionBase(const SessionBase&) = delete;
  SessionBase& operator=(const SessionBase&) = delete;

  // ITcpConnectionUser
  int onData(const char* data, unsigned len) override;
  int onWritable() override;
  int onClose(int reason) override;
  int onError(int reason) override;

  // One whole PDU, header first; len is 28 + its body length.
  virtual int onPdu(const char* pdu, unsigned len) = 0;
  virtual int onSessionClose(int reason) = 0;

  // ACE_Event_Handler: the idle timer.
  int handle_timeout(const ACE_Time_Value& now, const void* arg) override;
  int handle_signal(int signum, siginfo_t* info, ucontext_t* context) override;

  // IEvent: nothing posts a session.
  int execute() override { return 0; }

  void attachConnection(TcpConnection* connection);
  // 0 buffered or queued (and written as far as the socket takes it), -1 refused,
  // -2 no connection, -6 the write failed and the session closed.
  int send(const char* data, unsigned len);
  int doSend();
  int flushQueue();
  void removeCall(const std::shared_ptr<Call>& call);
  int closeSession(int reason);
  bool isLoggedIn() const { return loggedIn; }
  void setBufferState(int state);

  // Read-only views for the owner and for tests.
  int getBufferState() const { return bufferState; }
  uint32_t getRecvLen() const { return recvLen; }
  size_t queuedBytes() const { return sendQueueBytes; }
  size_t queuedBlocks() const { return sendQueue.size(); }
  size_t callCount() const { return calls.size(); }
  bool idleTimerArmed() const { return m_tidIdle1 != -1; }
  uint32_t getUid() const { return uid; }
  const std::string& getUserName() const { return userName; }
  TcpConnection* getConnection() const { return connection; }

 protected:
  // Keeps the session alive through a handler that may drop its last outside holder.
  std::shared_ptr<SessionBase> hold() { return weak_from_this().lock(); }

  std::map<CallID, std::shared_ptr<Call>> calls;
  ICallUser* callUser;
  int bufferState = BS_EMPTY;
  TcpConnection* connection = nullptr;
  IOThread* ioThread = nullptr;
  int m_tidIdle1 = -1;
  char recvBuf[kRecvBufSize];
  uint32_t recvLen = 0;
  std::string userName;
  uint32_t uid = 0;
  bool loggedIn = false;
  ACE_Message_Block sendBlock;
  // Blocks waiting behind sendBlock; the head may be partly written.
  std::deque<ACE_Message_Block*> sendQueue;
  size_t sendQueueBytes = 0;
  bool is_closing = false;

 private:
  void appendToRecvBuf(const char* data, unsigned len);
  // A header whose body could not be held is refused before any byte of it is stored.
  bool acceptBodyLength(uint32_t bodyLength);
  void detachConnection();
  void releaseQueue();

  ACE_Time_Value idleTimeout_;
};

}  // namespace cm
