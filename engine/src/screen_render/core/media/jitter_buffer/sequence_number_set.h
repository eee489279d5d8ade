#pragma once
#include <cstddef>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

// RTP sequence numbers kept in the order of their unwrapped values, so the order stays a
// strict one however far apart the numbers lie: a new number is placed nearest the number
// inserted before it. Each 16-bit number is held at most once.
class SequenceNumberSet {
 public:
  // Adds the number as the newest; false when it is already held.
  bool Insert(uint16_t sequenceNumber);
  bool Erase(uint16_t sequenceNumber);
  bool Contains(uint16_t sequenceNumber) const { return places_.count(sequenceNumber) != 0; }
  // Removes every number from the oldest up to and including the given one (taken at its
  // own place when held, else at the place nearest the number inserted last).
  void EraseUpTo(uint16_t sequenceNumber);
  // Only called on a non-empty set.
  uint16_t Oldest() const { return static_cast<uint16_t>(*order_.begin()); }
  size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  void clear();
  // Oldest first.
  std::vector<uint16_t> ToVector() const;

 private:
  int64_t Nearest(uint16_t sequenceNumber) const;

  std::set<int64_t> order_;
  std::unordered_map<uint16_t, int64_t> places_;
  int64_t reference_ = 0;
};
