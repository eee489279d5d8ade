// The TCP media record parser: the input is cut into reads by its first byte (read sizes), as
// the socket may deliver a stream in any pieces.
#include "core/media/common/tcp_media_record_parser.h"
#include "engine_log_silencer.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SilenceEngineLog();
  if (size < 1) return 0;
  const size_t piece = static_cast<size_t>(data[0]) * 16 + 1;
  TcpMediaRecordParser parser;
  parser.setCallback([](int, unsigned char* packet, unsigned int length) {
    FUZZ_CHECK(length >= TcpMediaRecordParser::kRtpHeaderLength);
    FUZZ_CHECK(length <= TcpMediaRecordParser::kMaxRecordLength);
    (void)TouchBytes(packet, length);
  });
  for (size_t at = 1; at < size; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    if (!parser.feed(reinterpret_cast<const char*>(data + at), static_cast<unsigned>(n))) break;
  }
  return 0;
}
