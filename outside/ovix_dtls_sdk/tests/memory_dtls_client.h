#pragma once
// A DTLS 1.2 client held in memory: the caller carries its datagrams to the library and back, so
// tests and the fuzz target decide what arrives when, with no socket and no thread.
#include <openssl/ssl.h>

#include <string>
#include <vector>

namespace dtls_test {

class MemoryDtlsClient {
 public:
  MemoryDtlsClient();
  ~MemoryDtlsClient();
  MemoryDtlsClient(const MemoryDtlsClient&) = delete;
  MemoryDtlsClient& operator=(const MemoryDtlsClient&) = delete;

  // Takes in what the server sent it and steps its handshake; answers what it sends then (the
  // first step gives its ClientHello). Its own retransmission timer never runs out, so it sends
  // only when a step gives it something to answer.
  std::vector<std::string> step(const std::vector<std::string>& received);
  bool done() const;
  // An application-data record of the plaintext, once done; empty otherwise.
  std::string seal(const std::string& plaintext);

 private:
  std::vector<std::string> drain();

  SSL* ssl_ = nullptr;
  BIO* in_ = nullptr;
  BIO* out_ = nullptr;
};

}  // namespace dtls_test
