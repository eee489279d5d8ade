#pragma once
#include <cstdint>
#include <memory>

// One audio frame or TCP-carried video frame on its way through the play-out buffer:
// an own heap copy of the bytes with its time-line timestamp (no pooled buffers).
class PacData {
 public:
  PacData(const uint8_t* data, uint32_t size, int64_t timestampUs, bool isVideo);
  ~PacData();
  PacData(const PacData&) = delete;
  PacData& operator=(const PacData&) = delete;

  const uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }
  int64_t timestamp() const { return timestamp_; }
  void setTimestamp(int64_t us) { timestamp_ = us; }
  bool isVideo() const { return isVideo_ != 0; }
  // When it entered the play-out buffer (tick milliseconds).
  uint32_t arrivalMs() const { return arrivalMs_; }
  void setArrivalMs(uint32_t ms) { arrivalMs_ = ms; }

 private:
  uint8_t* data_;
  uint32_t size_;
  int64_t timestamp_;
  uint32_t arrivalMs_ = 0;
  uint8_t isVideo_;
};

using PacDataPtr = std::shared_ptr<PacData>;
