/*
 * Remembers the requests a session sends and receives, so that messages lost over UDP can be
 * repeated. recordSent() enters an outgoing request and tick() repeats it until RecvMsg() sees the
 * response with the same seq. For an incoming request RecvMsg() makes the entry, recordSent()
 * attaches the answer through the RecvResult, and a repeated request then gets that stored answer.
 * Entries expire after ten ticks in one state. A list, its index and bytes_ must change together,
 * which is why entries pass through insert() and erase(). Nothing here locks, so a table must be
 * used by one thread at a time.
 */
#include "core/ovixcast2/common_transaction.h"

#include "common/logger.h"
#include "core/ovixcast2/log_mask.h"

namespace {

constexpr int32_t kKindRequest = 0;
constexpr int32_t kKindResponse = 1;

}  // namespace

const char* transactionTypeName(TransactionType type) {
  switch (type) {
    case TransactionType::local_req:
      return "local_req";
    case TransactionType::remote_req:
      return "remote_req";
  }
  return "unknow_msg";
}

const char* transactionStateName(TransactionState state) {
  switch (state) {
    case TransactionState::INIT:
      return "INIT";
    case TransactionState::SEND_REQ_AND_WAIT_RSP:
      return "SEND_REQ_AND_WAIT_RSP";
    case TransactionState::RECV_REQ_AND_WILL_SEND_RSP:
      return "RECV_REQ_AND_WILL_SEND_RSP";
    case TransactionState::READY:
      return "READY";
  }
  return "unknow_msg";
}

CommonTransaction::CommonTransaction(int32_t seq_) : seq(seq_) {}

CommonTransaction::~CommonTransaction() {
  LOG_D("Deleted Transaction type:%s seq:%d state %s", transactionTypeName(type), seq,
        transactionStateName(state));
}

// The stored text goes out unchanged, so a repeat is byte for byte the message that was recorded.
// Without a callback nothing is sent or counted.
void CommonTransaction::resend() {
  if (!send_cb) return;
  send_cb(sent_msg);
  ++send_count;
  LOG_D("resend seq:%d send_count:%d %s", seq, send_count, maskSecrets(sent_msg).c_str());
}

bool CommonTransaction::tick() {
  // The limit is tested once per pair: send_count goes 0, 2, 4, 6, so an unanswered request is
  // repeated six times over three ticks, on top of the caller's own first send. It then waits
  // silently and expires on the tenth tick.
  if (state == TransactionState::SEND_REQ_AND_WAIT_RSP && send_count < kMaxSendCount) {
    resend();
    resend();
  }
  ++tick_count;
  return isExpired();
}

void CommonTransaction::setState(TransactionState next) {
  if (next == state) return;
  LOG_D("Transaction type:%s seq:%d state from %s to %s", transactionTypeName(type), seq,
        transactionStateName(state), transactionStateName(next));
  state = next;
  // A new state gets its own ten ticks, so an answered exchange stays long enough to catch late
  // duplicates. Setting the same state again returns early and does not extend its life.
  tick_count = 0;
}

TransactionDB::TransactionDB(TransactionSendFn send_cb) : send_cb_(std::move(send_cb)) {}

TransactionDB::~TransactionDB() {
  clear();
  send_cb_ = nullptr;
}

TransactionDB::List::iterator TransactionDB::findBySeq(List::iterator first, List::iterator last,
                                                       int32_t seq) {
  for (; first != last; ++first) {
    if ((*first)->seq == seq) return first;
  }
  return last;
}

size_t TransactionDB::bytesOf(const CommonTransaction& transaction) {
  return transaction.sent_msg.size() + transaction.recv_msg.size();
}

void TransactionDB::insert(List& list, Index& index, const std::shared_ptr<CommonTransaction>& transaction) {
  auto earlier = index.find(transaction->seq);
  // A reused seq replaces the earlier exchange; otherwise the index would lose track of the older
  // list entry.
  if (earlier != index.end()) erase(list, index, earlier->second);
  // Room is made before the push, so the new entry cannot be the one dropped.
  makeRoom(bytesOf(*transaction), 1);
  list.push_back(transaction);
  index[transaction->seq] = std::prev(list.end());
  bytes_ += bytesOf(*transaction);
}

TransactionDB::List::iterator TransactionDB::erase(List& list, Index& index, List::iterator it) {
  // The texts must still have the sizes that were counted: bytes_ is unsigned and would drift or
  // wrap if one had changed in between.
  bytes_ -= bytesOf(**it);
  auto entry = index.find((*it)->seq);
  if (entry != index.end() && entry->second == it) index.erase(entry);
  return list.erase(it);
}

// Drops the oldest exchanges of either list until `incoming` more bytes and `entries` more
// entries fit.
void TransactionDB::makeRoom(size_t incoming, size_t entries) {
  size_t dropped = 0;
  // With both lists empty the loop ends even if `incoming` alone exceeds kMaxBytes, so an
  // oversized message is still stored.
  while (!local_.empty() || !remote_.empty()) {
    const bool full =
        local_.size() + remote_.size() + entries > kMaxTransactions || bytes_ + incoming > kMaxBytes;
    if (!full) break;
    // Both lists are in serial order, so comparing the two fronts finds the oldest exchange. With
    // local serials 4 and 9 and remote serial 6, 4 goes first, then 6.
    const bool takeLocal =
        remote_.empty() || (!local_.empty() && local_.front()->serial < remote_.front()->serial);
    if (takeLocal) {
      erase(local_, localIndex_, local_.begin());
    } else {
      erase(remote_, remoteIndex_, remote_.begin());
    }
    ++dropped;
  }
  if (dropped == 0) return;
  dropped_ += dropped;
  droppedSinceTick_ = true;
  if (!dropWarned_) {
    dropWarned_ = true;
    LOG_W("transaction table full (%d entries, %d bytes at most): dropping the oldest",
          static_cast<int>(kMaxTransactions), static_cast<int>(kMaxBytes));
  }
}

std::unique_ptr<RecvResult> TransactionDB::RecvMsg(int32_t seq, const std::string& text, int32_t kind) {
  auto result = std::make_unique<RecvResult>();
  if (kind == kKindRequest) {
    auto found = remoteIndex_.find(seq);
    if (found == remoteIndex_.end()) {
      auto transaction = std::make_shared<CommonTransaction>(seq);
      transaction->type = TransactionType::remote_req;
      transaction->recv_msg = text.substr(0, kKeptRequestBytes);
      transaction->send_cb = send_cb_;
      transaction->serial = ++serial_;
      transaction->setState(TransactionState::RECV_REQ_AND_WILL_SEND_RSP);
      insert(remote_, remoteIndex_, transaction);
      result->transaction = transaction;
      return result;
    }
    // A duplicate: answered again only once its answer is stored.
    const auto& transaction = *found->second;
    if (transaction->state == TransactionState::READY && send_cb_) {
      LOG_I("RecvMsg resend rsp:%s from req:%s", maskSecrets(transaction->sent_msg).c_str(),
            maskSecrets(transaction->recv_msg).c_str());
      transaction->resend();
    }
    result->opt_type = RecvResult::kDuplicate;
    result->transaction = transaction;
    return result;
  }
  if (kind == kKindResponse) {
    auto found = localIndex_.find(seq);
    if (found == localIndex_.end()) {
      result->opt_type = RecvResult::kStray;
      return result;
    }
    const auto& transaction = *found->second;
    if (transaction->state == TransactionState::READY) {
      result->opt_type = RecvResult::kDuplicate;
      result->transaction = transaction;
    } else if (transaction->state == TransactionState::SEND_REQ_AND_WAIT_RSP) {
      // READY stops the repeats in tick(). The entry stays for now, so a second copy of the
      // response is reported as kDuplicate and not as kStray.
      transaction->setState(TransactionState::READY);
      result->transaction = transaction;
    } else {
      result->opt_type = RecvResult::kStray;
    }
    return result;
  }
  return result;  // an unknown name is handled as usual, without a record
}

int32_t TransactionDB::recordSent(int32_t seq, const std::string& text, int32_t kind, RecvResult* current) {
  if (kind == kKindResponse) {
    if (current != nullptr && current->transaction) {
      const std::shared_ptr<CommonTransaction> transaction = current->transaction;
      current->transaction->setState(TransactionState::READY);
      auto held = remoteIndex_.find(transaction->seq);
      // Since RecvMsg() the entry may have expired, been dropped or been replaced under the same
      // seq, and bytes_ counts only entries still in the table.
      const bool inTable = held != remoteIndex_.end() && *held->second == transaction;
      // The old size comes off before sent_msg changes and the new one goes on after. With bytes_
      // at 1000, a 200-byte request and a 300-byte answer, it goes to 800 and then to 1300.
      if (inTable) bytes_ -= bytesOf(*transaction);
      transaction->sent_msg = text;
      if (inTable) {
        bytes_ += bytesOf(*transaction);
        // The older entries go first; the answer just stored is the newest.
        if (bytes_ > kMaxBytes) makeRoom(0, 0);
      }
    }
    return 0;
  }
  // Any kind other than a response lands here, unknown names included. send_count stays 0 because
  // the caller sends the first copy.
  auto transaction = std::make_shared<CommonTransaction>(seq);
  transaction->type = TransactionType::local_req;
  transaction->sent_msg = text;
  transaction->send_cb = send_cb_;
  transaction->serial = ++serial_;
  transaction->setState(TransactionState::SEND_REQ_AND_WAIT_RSP);
  insert(local_, localIndex_, transaction);
  return 0;
}

void TransactionDB::tick() {
  if (!droppedSinceTick_) dropWarned_ = false;
  droppedSinceTick_ = false;
  for (List* list : {&remote_, &local_}) {
    Index& index = list == &remote_ ? remoteIndex_ : localIndex_;
    for (auto it = list->begin(); it != list->end();) {
      if ((*it)->tick()) {
        // erase() hands back the next entry, since the iterator to the removed one is no longer
        // valid.
        it = erase(*list, index, it);
      } else {
        ++it;
      }
    }
  }
}

void TransactionDB::clear() {
  remote_.clear();
  local_.clear();
  remoteIndex_.clear();
  localIndex_.clear();
  bytes_ = 0;
}
