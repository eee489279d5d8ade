/*
 * Builds, writes and reads transport-wide feedback. SetBaseSequenceAndTime fixes the origin, then
 * AddReceivedPacket turns each arrival into a status symbol and a time delta, with symbols for
 * skipped numbers in between. Symbols gather in the pending chunk and move to encoded_chunks_ once
 * the next one no longer fits; Create writes both, followed by the deltas. size_bytes_ is kept
 * current throughout and already counts the pending chunk. Parse rebuilds the same state, leaving
 * the last chunk pending.
 */
#include "core/media/rtcp/transport_feedback.h"

#include <algorithm>

#include "common/logger.h"
#include "core/media/rtcp/byte_io.h"
#include "core/media/rtp/sequence_number.h"

namespace rtcp {

namespace {
constexpr size_t kHeaderLength = 4;
// Header, the two SSRCs, base sequence, status count, reference time, feedback count.
constexpr size_t kTransportFeedbackHeaderSizeBytes = 4 + 8 + 8;
constexpr size_t kChunkSizeBytes = 2;
constexpr uint16_t kMaxRunLength = 0x1FFF;
constexpr size_t kMaxTwoBitSymbols = 7;
// Two SSRCs, the fixed feedback fields and at least one status chunk: 18 bytes.
constexpr size_t kMinPayloadSizeBytes = 8 + 8 + 2;

// For the three defined symbols the value equals the number of delta bytes: 0, 1 or 2.
uint8_t DeltaBytes(uint8_t symbol) { return symbol == kReceivedLargeDelta ? 2 : symbol; }
}  // namespace

// ---- pending chunk

bool TransportFeedback::PendingChunk::Fits(uint8_t symbol) const {
  // Up to seven symbols fit whatever they are, since a two-bit vector can hold them.
  if (count_ < kMaxTwoBitSymbols) return true;
  // Up to 14 fit while none is a large delta, as a one-bit vector can tell just 0 from 1.
  if (count_ < kMaxVectorSymbols && !has_large_ && symbol != kReceivedLargeDelta) return true;
  // Beyond that the chunk can only grow as a run of one symbol.
  if (count_ < kMaxRunLength && all_same_ && symbol == symbols_[0]) return true;
  return false;
}

// Does not check for room, so call Fits first. Past 14 symbols only the count grows, which is
// enough because such a chunk is a run of symbols_[0].
void TransportFeedback::PendingChunk::Push(uint8_t symbol) {
  if (count_ < kMaxVectorSymbols) symbols_[count_] = symbol;
  ++count_;
  all_same_ = all_same_ && symbol == symbols_[0];
  has_large_ = has_large_ || symbol == kReceivedLargeDelta;
}

void TransportFeedback::PendingChunk::Clear() {
  count_ = 0;
  all_same_ = true;
  has_large_ = false;
}

// Call when Fits has refused a symbol, so at least seven are held. Prefers a run, then a full
// one-bit vector, then a two-bit vector that may leave symbols behind.
uint16_t TransportFeedback::PendingChunk::TakeChunk() {
  if (all_same_) {
    // Top bit 0, the symbol in bits 13 and 14, the length below: 20 small deltas give 0x2014.
    const uint16_t chunk = static_cast<uint16_t>((symbols_[0] << 13) | count_);
    Clear();
    return chunk;
  }
  if (count_ == kMaxVectorSymbols) {
    uint16_t chunk = 0x8000;
    for (size_t i = 0; i < kMaxVectorSymbols; ++i)
      chunk = static_cast<uint16_t>(chunk | (symbols_[i] << (13 - i)));
    Clear();
    return chunk;
  }
  // 7..13 mixed symbols with a large one: the first 7 leave as a two-bit vector.
  uint16_t chunk = 0xC000;
  // The first symbol takes the highest pair of bits: 1, 0, 2, 1, 1, 1, 1 gives 0xD255.
  for (size_t i = 0; i < kMaxTwoBitSymbols; ++i)
    chunk = static_cast<uint16_t>(chunk | (symbols_[i] << (2 * (6 - i))));
  const uint16_t rest = static_cast<uint16_t>(count_ - kMaxTwoBitSymbols);
  uint8_t remaining[kMaxVectorSymbols];
  // Copied aside because the pushes below write over symbols_ from the start. At most six remain,
  // so the refused symbol fits afterwards.
  std::copy(symbols_ + kMaxTwoBitSymbols, symbols_ + count_, remaining);
  Clear();
  for (uint16_t i = 0; i < rest; ++i) Push(remaining[i]);
  return chunk;
}

// Encodes what is pending without changing it, so Create can stay const and be repeated. Between 8
// and 14 mixed symbols hold no large delta, so one bit each is enough.
uint16_t TransportFeedback::PendingChunk::EncodeRemainder() const {
  if (all_same_) return static_cast<uint16_t>((symbols_[0] << 13) | count_);
  if (count_ <= kMaxTwoBitSymbols) {
    uint16_t chunk = 0xC000;
    for (size_t i = 0; i < count_; ++i) chunk = static_cast<uint16_t>(chunk | (symbols_[i] << (2 * (6 - i))));
    return chunk;
  }
  uint16_t chunk = 0x8000;
  for (size_t i = 0; i < count_; ++i) chunk = static_cast<uint16_t>(chunk | (symbols_[i] << (13 - i)));
  return chunk;
}

// ---- packet

TransportFeedback::TransportFeedback()
    : pending_(std::make_unique<PendingChunk>()), size_bytes_(kTransportFeedbackHeaderSizeBytes) {}

// Call before adding packets, since deltas already stored count from the old base. A reference of
// 1,000,000 µs becomes 15 units, or 960,000 µs.
void TransportFeedback::SetBaseSequenceAndTime(uint16_t base_sequence, int64_t ref_timestamp_us) {
  base_seq_ = base_sequence;
  base_time_ = static_cast<int32_t>((ref_timestamp_us % kTimeWrapPeriodUs) / kBaseScaleFactor);
  last_timestamp_us_ = GetBaseTimeUs();
}

int64_t TransportFeedback::GetBaseTimeUs() const {
  return static_cast<int64_t>(base_time_) * kBaseScaleFactor;
}

bool TransportFeedback::AddReceivedPacket(uint16_t sequence_number, int64_t timestamp_us) {
  int64_t delta_full = (timestamp_us - last_timestamp_us_) % kTimeWrapPeriodUs;
  // Takes the shorter way round the wrap, so a packet slightly older than the last one gives a
  // small negative delta.
  if (delta_full > kTimeWrapPeriodUs / 2) delta_full -= kTimeWrapPeriodUs;
  // Adds half a tick away from zero so that the division rounds to nearest: 1130 µs becomes 5
  // ticks, -130 µs becomes -1.
  delta_full += delta_full < 0 ? -(kDeltaScaleFactor / 2) : kDeltaScaleFactor / 2;
  delta_full /= kDeltaScaleFactor;
  const int16_t delta = static_cast<int16_t>(delta_full);
  // A delta outside the 16-bit range, about 8.19 s either way, cannot be written.
  if (delta != delta_full) {
    LOG_E("Delta value too large ( >= 2^16 ticks )");
    return false;
  }

  const uint16_t next_seq_no = static_cast<uint16_t>(base_seq_ + num_seq_no_);
  if (sequence_number != next_seq_no) {
    const uint16_t last_seq_no = static_cast<uint16_t>(next_seq_no - 1);
    // Rejects duplicates and numbers that go backwards; the comparison allows for the 16-bit wrap.
    if (!IsNewerSequenceNumber(sequence_number, last_seq_no)) {
      LOG_E("ERROR 111 AddReceivedPacket, sequence_number:%d", sequence_number);
      return false;
    }
    // Each skipped number needs its own symbol, because a status is matched to its sequence number
    // by position alone.
    for (uint16_t s = next_seq_no; s != sequence_number; ++s) {
      if (!AddStatusSymbol(kNotReceived)) {
        LOG_E("ERROR 222 AddReceivedPacket, sequence_number:%d", sequence_number);
        return false;
      }
    }
  }

  const uint8_t symbol = (delta >= 0 && delta <= 0xFF) ? kReceivedSmallDelta : kReceivedLargeDelta;
  if (!AddStatusSymbol(symbol)) {
    LOG_E("ERROR 333 AddReceivedPacket, sequence_number:%d", sequence_number);
    return false;
  }
  packets_.push_back(ReceivedPacket{sequence_number, delta});
  // Advances by the rounded delta, not to the real arrival, so rounding errors do not add up.
  // Arrivals 350 and 700 µs after the base give 1 and 2 ticks, ending at 750 µs.
  last_timestamp_us_ += delta * kDeltaScaleFactor;
  size_bytes_ += DeltaBytes(symbol);
  return true;
}

bool TransportFeedback::AddStatusSymbol(uint8_t symbol) {
  if (num_seq_no_ == kMaxStatusEntries) return false;
  const uint8_t delta_bytes = DeltaBytes(symbol);
  // The first symbol of a pending chunk pays for the chunk's two bytes; later ones in it add none.
  const size_t extra = pending_->Empty() ? kChunkSizeBytes : 0;
  if (size_bytes_ + delta_bytes + extra > kMaxSizeBytes) return false;
  if (pending_->Fits(symbol)) {
    size_bytes_ += extra;
    pending_->Push(symbol);
    ++num_seq_no_;
    return true;
  }
  // A chunk is about to be closed and another one stays pending, so two more bytes are needed.
  if (size_bytes_ + delta_bytes + kChunkSizeBytes > kMaxSizeBytes) return false;
  encoded_chunks_.push_back(pending_->TakeChunk());
  size_bytes_ += kChunkSizeBytes;
  pending_->Push(symbol);
  ++num_seq_no_;
  return true;
}

std::vector<uint8_t> TransportFeedback::GetStatusVector() const {
  std::vector<uint8_t> symbols;
  uint16_t seq = base_seq_;
  for (const ReceivedPacket& p : packets_) {
    for (; seq != p.sequence_number; ++seq) symbols.push_back(kNotReceived);
    symbols.push_back((p.delta_ticks >= 0 && p.delta_ticks <= 0xFF) ? kReceivedSmallDelta
                                                                    : kReceivedLargeDelta);
    ++seq;
  }
  return symbols;
}

std::vector<int16_t> TransportFeedback::GetReceiveDeltas() const {
  std::vector<int16_t> deltas;
  for (const ReceivedPacket& p : packets_) deltas.push_back(p.delta_ticks);
  return deltas;
}

std::vector<int64_t> TransportFeedback::GetReceiveDeltasUs() const {
  std::vector<int64_t> deltas;
  for (const ReceivedPacket& p : packets_) deltas.push_back(p.delta_ticks * kDeltaScaleFactor);
  return deltas;
}

// Rounds up to whole 32-bit words: 23 bytes become 24.
size_t TransportFeedback::BlockLength() const { return (size_bytes_ + 3) & ~static_cast<size_t>(3); }

bool TransportFeedback::Create(uint8_t* packet, size_t* index, size_t max_length,
                               PacketReadyCallback* callback) const {
  if (num_seq_no_ == 0) return false;
  if (!MakeRoom(packet, index, max_length, callback)) return false;
  // Taken before the header moves the index, so that it marks the end of the whole padded packet.
  const size_t end = *index + BlockLength();
  CreateHeader(kFeedbackMessageType, kPacketType, LengthInWords(), packet, index);
  WriteFeedbackSsrcs(&packet[*index]);
  *index += kCommonFeedbackLength;
  WriteBigEndian16(&packet[*index + 0], base_seq_);
  WriteBigEndian16(&packet[*index + 2], num_seq_no_);
  // The mask keeps the low 24 bits, so a negative time from Parse is written back unchanged.
  WriteBigEndian24(&packet[*index + 4], static_cast<uint32_t>(base_time_) & 0xFFFFFF);
  packet[*index + 7] = feedback_seq_;
  *index += 8;
  for (uint16_t chunk : encoded_chunks_) {
    WriteBigEndian16(&packet[*index], chunk);
    *index += kChunkSizeBytes;
  }
  if (!pending_->Empty()) {
    WriteBigEndian16(&packet[*index], pending_->EncodeRemainder());
    *index += kChunkSizeBytes;
  }
  for (const ReceivedPacket& p : packets_) {
    // Must match the test that chose the symbol in AddReceivedPacket, or a reader would take the
    // wrong number of bytes.
    if (p.delta_ticks >= 0 && p.delta_ticks <= 0xFF) {
      packet[(*index)++] = static_cast<uint8_t>(p.delta_ticks);
    } else {
      WriteBigEndian16(&packet[*index], static_cast<uint16_t>(p.delta_ticks));
      *index += 2;
    }
  }
  while (*index < end) packet[(*index)++] = 0;
  return true;
}

// Keeps the base sequence, base time and feedback count.
void TransportFeedback::Clear() {
  num_seq_no_ = 0;
  last_timestamp_us_ = GetBaseTimeUs();
  packets_.clear();
  encoded_chunks_.clear();
  pending_->Clear();
  size_bytes_ = kTransportFeedbackHeaderSizeBytes;
}

bool TransportFeedback::Parse(const CommonHeader& packet) {
  const size_t size = packet.payload_size_bytes();
  if (size < kMinPayloadSizeBytes) return false;
  const uint8_t* p = packet.payload();
  ParseFeedbackSsrcs(p);
  base_seq_ = ReadBigEndian16(&p[8]);
  const uint16_t status_count = ReadBigEndian16(&p[10]);
  base_time_ = ReadBigEndianSigned24(&p[12]);
  feedback_seq_ = p[15];
  // Comes after the base time is read, because Clear restarts last_timestamp_us_ from it.
  Clear();
  if (status_count == 0) return false;

  std::vector<uint8_t> symbols;
  symbols.reserve(status_count);
  size_t pos = 16;
  size_t last_chunk_start = 0;
  while (symbols.size() < status_count) {
    // Every pass uses up two bytes, so even chunks with a run length of 0 end the loop here.
    if (pos + kChunkSizeBytes > size) {
      Clear();
      return false;
    }
    const uint16_t chunk = ReadBigEndian16(&p[pos]);
    pos += kChunkSizeBytes;
    last_chunk_start = symbols.size();
    // The last chunk may describe more symbols than the status count; the surplus is dropped.
    const size_t remaining = status_count - symbols.size();
    if ((chunk & 0x8000) == 0) {
      const uint8_t symbol = static_cast<uint8_t>((chunk >> 13) & 0x3);
      const size_t run = std::min<size_t>(chunk & 0x1FFF, remaining);
      symbols.insert(symbols.end(), run, symbol);
    } else if ((chunk & 0x4000) == 0) {
      const size_t n = std::min<size_t>(14, remaining);
      for (size_t i = 0; i < n; ++i) symbols.push_back(static_cast<uint8_t>((chunk >> (13 - i)) & 0x1));
    } else {
      const size_t n = std::min<size_t>(7, remaining);
      for (size_t i = 0; i < n; ++i) symbols.push_back(static_cast<uint8_t>((chunk >> (2 * (6 - i))) & 0x3));
    }
    // Every chunk but the last is complete; the last becomes the pending one.
    if (symbols.size() < status_count) encoded_chunks_.push_back(chunk);
  }
  // Holding the last chunk as symbols lets later additions continue it.
  for (size_t i = last_chunk_start; i < symbols.size(); ++i) pending_->Push(symbols[i]);

  // Deltas follow the chunks directly, one for each received symbol, so pos carries on from the
  // last chunk.
  uint16_t seq = base_seq_;
  for (uint8_t symbol : symbols) {
    if (symbol == kReceivedSmallDelta) {
      if (pos + 1 > size) {
        Clear();
        return false;
      }
      const int16_t delta = p[pos];
      pos += 1;
      packets_.push_back(ReceivedPacket{seq, delta});
      last_timestamp_us_ += delta * kDeltaScaleFactor;
    } else if (symbol == kReceivedLargeDelta) {
      if (pos + 2 > size) {
        Clear();
        return false;
      }
      const int16_t delta = static_cast<int16_t>(ReadBigEndian16(&p[pos]));
      pos += 2;
      packets_.push_back(ReceivedPacket{seq, delta});
      last_timestamp_us_ += delta * kDeltaScaleFactor;
    } else if (symbol != kNotReceived) {
      // The two-bit value 3 has no meaning here and rejects the whole packet.
      Clear();
      return false;
    }
    ++seq;
  }
  // Set last, since Clear would reset both. The size counts the bytes consumed, without any
  // padding behind them.
  num_seq_no_ = status_count;
  size_bytes_ = kHeaderLength + pos;
  return true;
}

// Returns null for a bad header, another packet type or format, or a payload that Parse rejects.
std::unique_ptr<TransportFeedback> TransportFeedback::ParseFrom(const uint8_t* buffer, size_t length) {
  CommonHeader header;
  if (!header.Parse(buffer, length)) return nullptr;
  if (header.type() != kPacketType || header.fmt() != kFeedbackMessageType) return nullptr;
  auto packet = std::make_unique<TransportFeedback>();
  if (!packet->Parse(header)) return nullptr;
  return packet;
}

}  // namespace rtcp
