/*
 * Rebuilds NAL units from RTP packets, which must be added in sending order since sequence numbers
 * are not looked at. Each packet goes through the shared header parser and a new depacketiser;
 * fragments gather in fragment_ until another unit starts or Finish is called. A refused packet
 * leaves the collected units and packets as they were.
 */
#include "nalu_reassembler.h"

#include "core/media/rtp/rtp_format.h"

namespace rtp_test {

NaluReassembler::NaluReassembler(RtpVideoCodec codec) : codec_(codec), parser_(RtpHdrParser::Create()) {}

bool NaluReassembler::Add(const Bytes& packet) {
  DepacketisedPacket p;
  if (!parser_->Parse(packet.data(), packet.size(), &p.header)) return false;
  // Relies on Parse refusing packets whose header and padding exceed the size; the subtraction is
  // unsigned and would wrap.
  const size_t payload_length = packet.size() - p.header.header_length - p.header.padding_length;
  p.received.assign(packet.begin() + static_cast<std::ptrdiff_t>(p.header.header_length),
                    packet.begin() + static_cast<std::ptrdiff_t>(p.header.header_length + payload_length));
  std::unique_ptr<RtpDepacketizer> depacketizer(RtpDepacketizer::Create(codec_));
  if (!depacketizer || !depacketizer->Parse(&p.parsed, p.received.data(), p.received.size())) return false;
  p.payload.assign(p.parsed.payload, p.parsed.payload + p.parsed.payload_length);

  const size_t header_size = codec_ == kRtpVideoH264 ? 1 : 2;
  switch (p.parsed.video_header.codec_header.packetization_type) {
    case kH264SingleNalu:
      Flush();
      nalus_.push_back(p.payload);
      break;
    case kH264StapA: {
      Flush();
      size_t pos = header_size;
      while (pos + 2 <= p.payload.size()) {
        // Big-endian length, 00 03 giving 3. Only the length bytes are bounds-checked here; n
        // relies on the depacketiser having refused units that run past the end.
        const size_t n = (size_t{p.payload[pos]} << 8) | p.payload[pos + 1];
        pos += 2;
        nalus_.emplace_back(p.payload.begin() + static_cast<std::ptrdiff_t>(pos),
                            p.payload.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
      }
      break;
    }
    case kH264FuA:
      if (p.parsed.video_header.is_first_packet) {
        Flush();
        in_fragment_ = true;
      }
      fragment_.insert(fragment_.end(), p.payload.begin(), p.payload.end());
      break;
  }
  // The parsed record points into the depacketiser, which is gone now.
  p.parsed.payload = nullptr;
  packets_.push_back(std::move(p));
  return true;
}

void NaluReassembler::Flush() {
  // Fragments whose start never came were gathered with in_fragment_ false, and are dropped here
  // instead of becoming a unit.
  if (in_fragment_) nalus_.push_back(fragment_);
  fragment_.clear();
  in_fragment_ = false;
}

std::vector<Bytes> NaluReassembler::Finish() {
  Flush();
  return nalus_;
}

int NaluReassembler::CountOf(H264PacketizationKind kind) const {
  int n = 0;
  for (const auto& p : packets_) n += p.parsed.video_header.codec_header.packetization_type == kind;
  return n;
}

}  // namespace rtp_test
