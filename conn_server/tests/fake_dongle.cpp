/*
 * Plays a dongle for the tests over a real UDP socket on loopback. JSON messages go out through
 * send and sendRaw and come back through receiveRaw and receive. A successful connect stores the
 * token and its digest, and withToken puts that digest into later requests, so connect has to come
 * first.
 */
#include "fake_dongle.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "common/md5.h"

namespace conn_test {
namespace {

constexpr uint16_t kServerPort = 8165;

sockaddr_in loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

}  // namespace

FakeDongle::FakeDongle() {
  fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  // Port 0 lets the kernel pick a free port, so several dongles can exist at once; getsockname
  // below reads back which one it chose.
  sockaddr_in addr = loopback(0);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    throw std::runtime_error("fake dongle socket");
  }
  socklen_t len = sizeof(addr);
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
}

FakeDongle::~FakeDongle() {
  if (fd_ >= 0) ::close(fd_);
}

// Sends the bytes exactly as given, with no NUL added, so a test can also send malformed
// datagrams.
void FakeDongle::sendRaw(const std::string& bytes) {
  sockaddr_in to = loopback(kServerPort);
  ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
}

void FakeDongle::send(const Json::Value& message) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  std::string text = Json::writeString(builder, message);
  text.push_back('\0');
  sendRaw(text);
}

bool FakeDongle::receiveRaw(std::string& out, int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  // Without the poll, recv would block for good when the server stays silent. A timeout gives 0
  // and an error a negative value; both count as nothing received.
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  // Larger than any UDP payload over IPv4 (65507 bytes), so no datagram is cut.
  char buf[65536];
  ssize_t n = ::recv(fd_, buf, sizeof(buf), 0);
  if (n < 0) return false;
  out.assign(buf, static_cast<size_t>(n));
  return true;
}

bool FakeDongle::receive(Json::Value& out, int timeoutMs) {
  std::string raw;
  if (!receiveRaw(raw, timeoutMs)) return false;
  // Building from c_str() stops at the first NUL, which strips the terminator before parsing;
  // receiveRaw leaves it in.
  std::string text(raw.c_str());
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  return reader->parse(text.data(), text.data() + text.size(), &out, &errors);
}

Json::Value FakeDongle::connectMessage(int seq, int seed, int hardware) {
  Json::Value m;
  m["cmd"] = "connect";
  m["seed"] = seed;
  m["deviceid"] = "dongle-01";
  m["seq"] = seq;
  m["ft"] = 5;
  m["version"] = "2.1.0";
  m["model"] = "TV-200";
  m["senderip"] = "127.0.0.1";
  m["hardware"] = hardware;
  return m;
}

// Takes the next datagram as the answer, whatever it is. A refusal is returned to the caller but
// leaves the earlier token and digest in place.
Json::Value FakeDongle::connect(int seq, int seed, int hardware) {
  send(connectMessage(seq, seed, hardware));
  Json::Value rsp;
  if (!receive(rsp)) return Json::Value();
  if (rsp["cmd"].asString() == "connect_rsp" && rsp["code"].asInt() == 0) {
    token = rsp["token"].asString();
    digest = ovix_conn::hashToken(token);
  }
  return rsp;
}

Json::Value FakeDongle::withToken(const char* cmd, int seq) const {
  Json::Value m;
  m["cmd"] = cmd;
  m["seq"] = seq;
  // The field is named token but carries the digest; it is empty until a connect has succeeded.
  m["token"] = digest;
  return m;
}

}  // namespace conn_test
