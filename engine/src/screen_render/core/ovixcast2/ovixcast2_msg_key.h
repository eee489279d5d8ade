#pragma once
// The key tables of the messages: each entry says how one body key is read,
// written and reported, and which field holds it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "common/logger.h"
#include "core/ovixcast2/ovixcast2_msg.h"
#include "core/ovixcast2/video_media_info.h"

enum class KeyType { Int, Text, Media, MediaList };
enum class KeyRead { Required, Optional, NotRead };
enum class KeyWrite {
  Always,
  IfPositive,
  IfNotEmpty,
  IfPresent,
  IfPresentElseWarn,  // a missing record is worth a WARN line
};

struct MsgKey {
  const char* name;
  KeyType type;
  KeyRead read;
  KeyWrite write;
  // When the key is absent: a required key stops the decode with this ERROR line
  // (null: "<class> decode  failed,no <key> para"); an optional key logs it, when
  // given, at `missingLevel` and the decode goes on.
  const char* missingLine;
  uint32_t missingLevel;
  void* (*field)(const OvixCast2Msg&);
};

struct MsgSpec {
  const char* className;
  const MsgKey* keys;
  size_t count;
  // Logged at DETAIL after a complete decode; null for none.
  const char* detailKey;
};

namespace msg_key_detail {

template <class T>
struct MemberPointer;
template <class C, class V>
struct MemberPointer<V C::*> {
  using Class = C;
  using Value = V;
};

template <auto Field>
void* fieldOf(const OvixCast2Msg& message) {
  using C = typename MemberPointer<decltype(Field)>::Class;
  // Fields are written only by decode, which holds the message non-const.
  return &(const_cast<C&>(static_cast<const C&>(message)).*Field);
}

template <class V>
constexpr KeyType keyTypeOf() {
  if constexpr (std::is_same_v<V, int32_t>) {
    return KeyType::Int;
  } else if constexpr (std::is_same_v<V, std::string>) {
    return KeyType::Text;
  } else if constexpr (std::is_same_v<V, std::unique_ptr<VideoMediaInfo>>) {
    return KeyType::Media;
  } else {
    static_assert(std::is_same_v<V, VideoMediaInfoList>, "unsupported message field type");
    return KeyType::MediaList;
  }
}

}  // namespace msg_key_detail

// One table entry; the key's type follows from the field's type.
template <auto Field>
constexpr MsgKey msgKey(const char* name, KeyRead read, KeyWrite write = KeyWrite::Always,
                        const char* missingLine = nullptr, uint32_t missingLevel = LOG_ERROR) {
  using V = typename msg_key_detail::MemberPointer<decltype(Field)>::Value;
  return MsgKey{name,         msg_key_detail::keyTypeOf<V>(), read, write, missingLine,
                missingLevel, &msg_key_detail::fieldOf<Field>};
}

template <size_t N>
constexpr MsgSpec msgSpec(const char* className, const MsgKey (&keys)[N], const char* detailKey = nullptr) {
  return MsgSpec{className, keys, N, detailKey};
}

constexpr KeyRead kReq = KeyRead::Required;
constexpr KeyRead kOpt = KeyRead::Optional;
