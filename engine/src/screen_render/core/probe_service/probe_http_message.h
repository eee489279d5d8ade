#pragma once
// A complete HTTP request as the probe service decides on it, and its answer.
#include <optional>
#include <string>

struct ProbeHttpRequest {
  std::string method;
  std::string path;  // as sent, without the query
  std::optional<std::string> host;
  bool hasWebSocketKey = false;
  // The key is the base64 form of 16 bytes, as a WebSocket handshake requires.
  bool webSocketKeyValid = false;
  // Carries every header a WebSocket upgrade needs (Upgrade, Connection, key, version 13).
  bool webSocketHandshake = false;
};

struct ProbeHttpReply {
  enum class Kind { Respond, UpgradeWebSocket };
  Kind kind = Kind::Respond;
  int status = 0;
  std::string bytes;   // the whole response
  bool close = false;  // close the connection once it is sent
  // The same response in parts: header lines (each ended by CR LF) and the body.
  std::string headers;
  std::string body;
};

// Status line, the extra header lines (each ended by CR LF), Content-Length, then the body.
std::string formatHttpReply(int status, const std::string& headers, const std::string& body);
ProbeHttpReply httpReply(int status, const std::string& headers, const std::string& body, bool close = false);
