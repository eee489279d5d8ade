/*
 * Builds the status line, headers and body of an HTTP response, and keeps the same parts
 * separately in the reply record.
 */
#include "core/probe_service/probe_http_message.h"

namespace {

const char* reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 426:
      return "Upgrade Required";
    default:
      return "";
  }
}

}  // namespace

std::string formatHttpReply(int status, const std::string& headers, const std::string& body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
  out += headers;
  // Counts bytes, not characters, and ends the header block, so the passed headers must not
  // contain a blank line.
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

// close only sets the flag for the server; a "Connection: close" line has to come in through
// headers.
ProbeHttpReply httpReply(int status, const std::string& headers, const std::string& body, bool close) {
  ProbeHttpReply reply;
  reply.status = status;
  reply.bytes = formatHttpReply(status, headers, body);
  reply.close = close;
  reply.headers = headers;
  reply.body = body;
  return reply;
}
