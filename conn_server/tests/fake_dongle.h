#pragma once
// A dongle on loopback: its own UDP port, talking to the server on 127.0.0.1:8165.
#include <json/json.h>

#include <cstdint>
#include <string>

namespace conn_test {

class FakeDongle {
 public:
  FakeDongle();
  ~FakeDongle();
  FakeDongle(const FakeDongle&) = delete;
  FakeDongle& operator=(const FakeDongle&) = delete;

  uint16_t port() const { return port_; }
  void sendRaw(const std::string& bytes);
  // Compact JSON with the NUL the protocol ends a datagram with.
  void send(const Json::Value& message);
  // The next datagram; false when none arrives within the time.
  bool receiveRaw(std::string& out, int timeoutMs = 2000);
  bool receive(Json::Value& out, int timeoutMs = 2000);

  static Json::Value connectMessage(int seq = 1, int seed = 77, int hardware = 2);
  // Sends "connect" and returns the parsed answer (null on none); keeps token and digest.
  Json::Value connect(int seq = 1, int seed = 77, int hardware = 2);
  Json::Value withToken(const char* cmd, int seq) const;

  std::string token;
  std::string digest;

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace conn_test
