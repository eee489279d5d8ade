/*
 * Connects OpenSSL's BIO calls to the host's datagrams. The caller names the source and feeds a
 * datagram, OpenSSL's next read takes it, and replies leave through the send callback during the
 * same call. The BIO's data pointer leads the static callbacks back to their DatagramBio, and all
 * instances share one method table, guarded by a lock.
 */
#include "dtls_datagram_bio.h"

#include <cstring>
#include <mutex>

namespace ovix_dtls {

namespace {
std::mutex g_methodLock;
BIO_METHOD* g_method = nullptr;
}  // namespace

BIO_METHOD* DatagramBio::method() {
  std::lock_guard<std::mutex> guard(g_methodLock);
  if (g_method) return g_method;
  g_method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "ovix datagram");
  if (!g_method) return nullptr;
  BIO_meth_set_write(g_method, &DatagramBio::write);
  BIO_meth_set_read(g_method, &DatagramBio::read);
  BIO_meth_set_ctrl(g_method, &DatagramBio::ctrl);
  BIO_meth_set_create(g_method, [](BIO* bio) {
    // OpenSSL refuses reads and writes on a BIO that is not marked initialised.
    BIO_set_init(bio, 1);
    return 1;
  });
  return g_method;
}

// Call it only once the BIOs are gone, since they point into this table; dtls_fini_ctx clears the
// sessions first. A later method() call builds a new table.
void DatagramBio::releaseMethod() {
  std::lock_guard<std::mutex> guard(g_methodLock);
  BIO_meth_free(g_method);
  g_method = nullptr;
}

DatagramBio::DatagramBio(dtls_send_callback send, void* user) : send_(send), user_(user) {
  if (BIO_METHOD* m = method()) bio_ = BIO_new(m);
  if (bio_) BIO_set_data(bio_, this);
}

// Each SSL object on the BIO gives its own reference back when freed.
DatagramBio::~DatagramBio() { BIO_free(bio_); }

void DatagramBio::feed(const uint8_t* data, size_t length) {
  pending_ = data;
  pendingLength_ = data ? length : 0;
}

int DatagramBio::write(BIO* bio, const char* data, int length) {
  auto* self = static_cast<DatagramBio*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (!self || !self->send_ || length <= 0) return -1;
  int sent = self->send_(reinterpret_cast<const uint8_t*>(data), length, self->user_);
  // A datagram that could not be sent counts as lost, as on a real network; the retransmission
  // timer repairs it.
  return sent < 0 ? length : sent;
}

int DatagramBio::read(BIO* bio, char* buffer, int size) {
  auto* self = static_cast<DatagramBio*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (!self || !self->pending_ || size <= 0) {
    // The retry flag tells OpenSSL that no datagram is waiting yet; a bare -1 would count as a
    // transport failure.
    BIO_set_retry_read(bio);
    return -1;
  }
  // A datagram is read whole or its tail is lost, as recvfrom does.
  size_t n =
      self->pendingLength_ < static_cast<size_t>(size) ? self->pendingLength_ : static_cast<size_t>(size);
  std::memcpy(buffer, self->pending_, n);
  // Dropping the borrowed pointer makes each feed good for one read, so the same datagram is not
  // delivered twice.
  self->pending_ = nullptr;
  self->pendingLength_ = 0;
  return static_cast<int>(n);
}

long DatagramBio::ctrl(BIO* bio, int cmd, long, void* ptr) {
  switch (cmd) {
    case BIO_CTRL_DGRAM_GET_PEER: {
      auto* self = static_cast<DatagramBio*>(BIO_get_data(bio));
      // Answers 0 while no source is set, which leaves the cookie without an address.
      return self && self->source_.copyTo(static_cast<BIO_ADDR*>(ptr)) ? 1 : 0;
    }
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DGRAM_SET_NEXT_TIMEOUT:
    case BIO_CTRL_DGRAM_SET_PEEK_MODE:
      return 1;
    case BIO_CTRL_DGRAM_QUERY_MTU:
    case BIO_CTRL_DGRAM_GET_FALLBACK_MTU:
      return kMtu;
    case BIO_CTRL_DGRAM_GET_MTU_OVERHEAD:
      return 0;
    default:
      return 0;
  }
}

}  // namespace ovix_dtls
