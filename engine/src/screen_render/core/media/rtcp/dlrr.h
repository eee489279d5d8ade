#pragma once
// Delay since last receiver report block of an XR (block type 5): answers RRTR blocks.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rtcp {

struct DlrrEntry {
  uint32_t ssrc = 0;
  uint32_t last_rr = 0;              // compact NTP of the answered RRTR
  uint32_t delay_since_last_rr = 0;  // 1/65536 s
};

class DlrrBlock {
 public:
  static constexpr uint8_t kBlockType = 5;
  static constexpr size_t kBlockHeaderLength = 4;
  static constexpr size_t kSubBlockLength = 12;

  void AddDlrrEntry(const DlrrEntry& entry) { entries_.push_back(entry); }
  const std::vector<DlrrEntry>& sub_blocks() const { return entries_; }
  void ClearItems() { entries_.clear(); }
  bool empty() const { return entries_.empty(); }

  // 0 without entries: the block is then not written at all.
  size_t BlockLength() const;
  // `block` points at the block header; `length_words` is its length field.
  void Parse(const uint8_t* block, uint16_t length_words);
  void Create(uint8_t* destination) const;

 private:
  std::vector<DlrrEntry> entries_;
};

}  // namespace rtcp
