#pragma once
// A media path's answer or notice about a first-generation channel, laid out like a
// first-generation PDU in host order: the header's result is the answer's code and its
// bodyLength the bytes of the body that follow; the body starts with the channel id.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/ovixcast/media_desp.h"
#include "core/ovixcast/pdu_header.h"

struct MediaPathReport {
  static constexpr size_t kSetupMediaOffset = 8;
  static constexpr size_t kModifyMediaOffset = 4;
  static constexpr size_t kBodySize = kSetupMediaOffset + sizeof(MediaDesp);

  PduHeader header;
  unsigned char body[kBodySize];

  uint32_t channelId() const {
    uint32_t id = 0;
    std::memcpy(&id, body, sizeof(id));
    return id;
  }
  // The description of a set-up answer.
  MediaDesp setupMedia() const { return mediaAt(kSetupMediaOffset); }
  // The description of a modify answer or notice.
  MediaDesp modifyMedia() const { return mediaAt(kModifyMediaOffset); }

 private:
  MediaDesp mediaAt(size_t offset) const {
    MediaDesp media{};
    std::memcpy(&media, body + offset, sizeof(media));
    return media;
  }
};
