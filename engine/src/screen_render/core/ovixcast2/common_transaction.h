#pragma once
// The per-session transaction table of UDP signalling: requests the receiver
// sends are resent until answered; requests the sender resends are answered
// again with the stored response instead of being handled twice.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

using TransactionSendFn = std::function<int32_t(const std::string& text)>;

enum class TransactionType : int32_t {
  local_req = 0,   // sent by this receiver
  remote_req = 1,  // sent by the sender
};

enum class TransactionState : int32_t {
  INIT = 0,
  SEND_REQ_AND_WAIT_RSP = 1,
  RECV_REQ_AND_WILL_SEND_RSP = 2,
  READY = 3,
};

const char* transactionTypeName(TransactionType type);
const char* transactionStateName(TransactionState state);

// One recorded exchange, keyed by its "seq".
class CommonTransaction {
 public:
  static constexpr int32_t kMaxSendCount = 5;
  static constexpr int32_t kExpiryTicks = 10;

  explicit CommonTransaction(int32_t seq);
  ~CommonTransaction();
  CommonTransaction(const CommonTransaction&) = delete;
  CommonTransaction& operator=(const CommonTransaction&) = delete;

  void resend();
  // One table tick: resends an unanswered local request; true once expired.
  bool tick();
  bool isExpired() const { return tick_count >= kExpiryTicks; }
  void setState(TransactionState next);

  TransactionType type = TransactionType::local_req;
  int32_t seq;
  std::string sent_msg;  // the request of a local exchange, the stored response of a remote one
  // The start of the received request of a remote exchange, for the log only (a resend needs
  // just the stored response).
  std::string recv_msg;
  int32_t send_count = 0;
  int32_t tick_count = 0;
  // Order of entry into its table, so the oldest of both lists goes first.
  uint64_t serial = 0;
  TransactionState state = TransactionState::INIT;
  TransactionSendFn send_cb;
};

// The table's verdict on a received message.
struct RecvResult {
  static constexpr int32_t kHandle = 0;
  static constexpr int32_t kDuplicate = 1;
  static constexpr int32_t kStray = 2;

  int32_t opt_type = kHandle;
  std::shared_ptr<CommonTransaction> transaction;
};

// Per session at most kMaxTransactions exchanges holding kMaxBytes of text; past either the
// oldest exchange goes first. A "seq" is found in constant time.
class TransactionDB {
 public:
  using List = std::list<std::shared_ptr<CommonTransaction>>;

  static constexpr size_t kMaxTransactions = 256;
  static constexpr size_t kMaxBytes = 128 * 1024;
  // Of a received request only this much is kept (the resend line shows it).
  static constexpr size_t kKeptRequestBytes = 256;

  explicit TransactionDB(TransactionSendFn send_cb);
  ~TransactionDB();
  TransactionDB(const TransactionDB&) = delete;
  TransactionDB& operator=(const TransactionDB&) = delete;

  // `kind` is OvixCast2Msg::classify of the message name (0 request, 1 response, 2 unknown).
  std::unique_ptr<RecvResult> RecvMsg(int32_t seq, const std::string& text, int32_t kind);
  // Records a message the session sends; a response becomes the stored answer of
  // `current`'s transaction. The caller sends the text itself. Returns 0.
  int32_t recordSent(int32_t seq, const std::string& text, int32_t kind, RecvResult* current);
  // Every second: resends, and drops what has expired.
  void tick();
  void clear();

  static List::iterator findBySeq(List::iterator first, List::iterator last, int32_t seq);

  const List& localList() const { return local_; }
  const List& remoteList() const { return remote_; }
  // Text bytes the table holds, and exchanges it dropped to stay within its bounds.
  size_t heldBytes() const { return bytes_; }
  uint64_t droppedCount() const { return dropped_; }

 private:
  using Index = std::unordered_map<int32_t, List::iterator>;

  void insert(List& list, Index& index, const std::shared_ptr<CommonTransaction>& transaction);
  List::iterator erase(List& list, Index& index, List::iterator it);
  void makeRoom(size_t incoming, size_t entries);
  static size_t bytesOf(const CommonTransaction& transaction);

  List local_;
  List remote_;
  Index localIndex_;
  Index remoteIndex_;
  size_t bytes_ = 0;
  uint64_t serial_ = 0;
  uint64_t dropped_ = 0;
  // One warning per burst of drops: re-armed by a tick without drops.
  bool dropWarned_ = false;
  bool droppedSinceTick_ = false;
  TransactionSendFn send_cb_;
};
