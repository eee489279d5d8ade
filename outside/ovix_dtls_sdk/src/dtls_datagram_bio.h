#pragma once
#include <openssl/bio.h>

#include <cstddef>
#include <cstdint>

#include "dtls_peer_address.h"
#include "ovix_dtls_sdk.h"

namespace ovix_dtls {

// A BIO that keeps datagram boundaries without a socket: reads take the one datagram the
// caller is feeding, writes go out through the caller's send callback as one datagram each.
class DatagramBio {
 public:
  // Room for one record on a typical Ethernet path after IP and UDP headers.
  static constexpr long kMtu = 1200;

  DatagramBio(dtls_send_callback send, void* user);
  ~DatagramBio();
  DatagramBio(const DatagramBio&) = delete;
  DatagramBio& operator=(const DatagramBio&) = delete;

  // Null when OpenSSL could not make the BIO.
  BIO* bio() const { return bio_; }

  // The datagram stays borrowed until the next feed or clear.
  void feed(const uint8_t* data, size_t length);
  void clear() { feed(nullptr, 0); }
  // Where the datagrams fed next come from: what the BIO answers when OpenSSL asks for its peer
  // (the cookie covers it).
  void setSource(const PeerAddress& source) { source_ = source; }

  // The BIO type is made on first use; freed when the library's context ends, so nothing of it
  // is left when the host unloads the library.
  static void releaseMethod();

 private:
  static int write(BIO* bio, const char* data, int length);
  static int read(BIO* bio, char* buffer, int size);
  static long ctrl(BIO* bio, int cmd, long num, void* ptr);
  static BIO_METHOD* method();

  dtls_send_callback send_;
  void* user_;
  BIO* bio_ = nullptr;
  const uint8_t* pending_ = nullptr;
  size_t pendingLength_ = 0;
  PeerAddress source_;
};

}  // namespace ovix_dtls
