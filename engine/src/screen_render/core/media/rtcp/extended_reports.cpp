/*
 * Reads and writes extended reports as a sender SSRC followed by typed blocks. Parse walks the
 * blocks by their own length fields and hands those it knows to RrtrBlock or DlrrBlock, keeping at
 * most one RRTR block and the entries of one DLRR block. Create makes room for BlockLength() bytes
 * first and then lets both blocks write themselves, so the two methods must agree on the size.
 */
#include "core/media/rtcp/extended_reports.h"

#include "common/burst_log.h"
#include "common/logger.h"
#include "core/media/rtcp/byte_io.h"

namespace rtcp {

namespace {
constexpr size_t kBlockHeaderLength = 4;
}

bool ExtendedReports::Parse(const CommonHeader& packet) {
  const size_t size = packet.payload_size_bytes();
  if (size < kXrBaseLength) {
    LOG_W("Packet is too small to be an ExtendedReports packet.");
    return false;
  }
  const uint8_t* payload = packet.payload();
  sender_ssrc_ = ReadBigEndian32(payload);
  // Blocks from an earlier Parse are dropped, so that a reused object does not mix two packets.
  rrtr_block_.reset();
  dlrr_block_.ClearItems();

  const uint8_t* end = payload + size;
  const uint8_t* block = payload + kXrBaseLength;
  // Up to three bytes left at the end cannot hold a block header and are ignored.
  while (static_cast<size_t>(end - block) >= kBlockHeaderLength) {
    const uint8_t block_type = block[0];
    const uint16_t length_words = ReadBigEndian16(&block[2]);
    const size_t block_size = kBlockHeaderLength + 4u * length_words;
    // This check must come before the switch, as the block parsers read without knowing where the
    // payload ends. Blocks taken before a failure stay set.
    if (block_size > static_cast<size_t>(end - block)) {
      LOG_E("Report block in extended report packet is too big.");
      return false;
    }
    switch (block_type) {
      case RrtrBlock::kBlockType:
        if (length_words != RrtrBlock::kBlockLengthWords) {
          LOG_W("Incorrect rrtr block size(%d), Should be %d", length_words, RrtrBlock::kBlockLengthWords);
        } else if (rrtr_block_) {
          LOG_W("Two rrtr blocks found in same Extended Report packet");
        } else {
          rrtr_block_.emplace();
          rrtr_block_->Parse(block);
        }
        break;
      case DlrrBlock::kBlockType:
        // A DLRR block without entries leaves the list empty, so a later one is still accepted.
        if (!dlrr_block_.empty()) {
          LOG_W("Two Dlrr blocks found in same Extended Report packet");
        } else if (length_words % 3 == 0) {
          dlrr_block_.Parse(block, length_words);
        }
        break;
      default: {
        // Parsed per packet: the count lives with the thread that parses.
        static thread_local ovix_base::BurstLog unknownBlockLog;
        LOG_BURST(unknownBlockLog, LOG_WARN, "Unknown extended report block type: %d", block_type);
      } break;
    }
    // Skipped blocks advance by their stated length too, so an unknown type does not hide the
    // blocks after it.
    block += block_size;
  }
  return true;
}

void ExtendedReports::SetReferenceTime(uint64_t ntp) {
  if (rrtr_block_) LOG_I("Rrtr already set, overwriting.");
  rrtr_block_.emplace();
  rrtr_block_->SetNtp(ntp);
}

size_t ExtendedReports::BlockLength() const {
  return CommonHeader::kHeaderSizeBytes + kXrBaseLength + (rrtr_block_ ? RrtrBlock::kLength : 0) +
         dlrr_block_.BlockLength();
}

bool ExtendedReports::Create(uint8_t* packet, size_t* index, size_t max_length,
                             PacketReadyCallback* callback) const {
  if (!MakeRoom(packet, index, max_length, callback)) return false;
  CreateHeader(0, kPacketType, LengthInWords(), packet, index);
  WriteBigEndian32(&packet[*index], sender_ssrc_);
  *index += kXrBaseLength;
  if (rrtr_block_) {
    rrtr_block_->Create(&packet[*index]);
    *index += RrtrBlock::kLength;
  }
  // Without entries this writes nothing and the index moves by 0.
  dlrr_block_.Create(&packet[*index]);
  *index += dlrr_block_.BlockLength();
  return true;
}

}  // namespace rtcp
