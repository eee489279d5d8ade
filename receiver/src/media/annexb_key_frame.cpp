#include "media/annexb_key_frame.h"

#include "media/annexb_units.h"
#include "media/rbsp_reader.h"

namespace ovix_receivers::media {

namespace {

constexpr int kAvcIdrSlice = 5;
constexpr int kAvcSei = 6;
constexpr size_t kSeiRecoveryPoint = 6;
constexpr int kHevcFirstIrap = 16;  // BLA_W_LP
constexpr int kHevcLastIrap = 21;   // CRA_NUT

// An SEI message's type or size: a run of 0xFF bytes, each adding 255, and a last byte.
bool read_sei_number(RbspReader& reader, size_t* value) {
  *value = 0;
  uint8_t byte = 0;
  do {
    if (!reader.read(&byte)) return false;
    *value += byte;
  } while (byte == 0xFF);
  return true;
}

// Walks the messages of an SEI unit (its payload after the header byte); a recovery point
// counts only when its whole message is there.
bool sei_has_recovery_point(const uint8_t* payload, size_t size) {
  RbspReader reader(payload, size);
  while (reader.more_data()) {
    size_t type = 0;
    size_t length = 0;
    if (!read_sei_number(reader, &type) || !read_sei_number(reader, &length)) return false;
    if (!reader.skip(length)) return false;
    if (type == kSeiRecoveryPoint) return length > 0;
  }
  return false;
}

}  // namespace

bool annexb_has_key_frame(const uint8_t* data, size_t size, bool hevc) {
  return find_annexb_unit(data, size, [hevc](const uint8_t* unit, size_t rest) {
    const uint8_t header = unit[0];
    if ((header & 0x80) != 0) return false;  // forbidden zero bit
    if (hevc) {
      const int type = (header >> 1) & 0x3F;
      return type >= kHevcFirstIrap && type <= kHevcLastIrap;
    }
    const int type = header & 0x1F;
    if (type == kAvcIdrSlice) return true;
    return type == kAvcSei && sei_has_recovery_point(unit + 1, rest - 1);
  });
}

}  // namespace ovix_receivers::media
