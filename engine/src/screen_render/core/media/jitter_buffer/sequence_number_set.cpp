/*
 * Keeps two views of the same numbers in step: order_ sorts by unwrapped value, places_ finds that
 * value from the 16-bit number.
 */
#include "core/media/jitter_buffer/sequence_number_set.h"

#include "core/media/jitter_buffer/timestamp_compare.h"

int64_t SequenceNumberSet::Nearest(uint16_t sequenceNumber) const {
  return NearestUnwrapped(sequenceNumber, reference_);
}

bool SequenceNumberSet::Insert(uint16_t sequenceNumber) {
  if (Contains(sequenceNumber)) return false;
  // The new place becomes the reference for the next number, so 0 inserted after 65535 lands at
  // 65536 and sorts behind it.
  reference_ = Nearest(sequenceNumber);
  order_.insert(order_.end(), reference_);
  places_.emplace(sequenceNumber, reference_);
  return true;
}

bool SequenceNumberSet::Erase(uint16_t sequenceNumber) {
  auto it = places_.find(sequenceNumber);
  if (it == places_.end()) return false;
  order_.erase(it->second);
  places_.erase(it);
  return true;
}

void SequenceNumberSet::EraseUpTo(uint16_t sequenceNumber) {
  auto held = places_.find(sequenceNumber);
  const int64_t place = held != places_.end() ? held->second : Nearest(sequenceNumber);
  const auto end = order_.upper_bound(place);
  // places_ is cleaned first, while order_ still holds the values that name its keys.
  for (auto it = order_.begin(); it != end; ++it) places_.erase(static_cast<uint16_t>(*it));
  order_.erase(order_.begin(), end);
}

// reference_ is kept, so later numbers are still placed relative to the last one inserted.
void SequenceNumberSet::clear() {
  order_.clear();
  places_.clear();
}

std::vector<uint16_t> SequenceNumberSet::ToVector() const {
  std::vector<uint16_t> out;
  out.reserve(order_.size());
  for (const int64_t value : order_) out.push_back(static_cast<uint16_t>(value));
  return out;
}
