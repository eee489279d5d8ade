/*
 * Converts signalling messages to and from JSON by walking the key table that each concrete class
 * returns from spec(). Encoding asks shouldWrite about each key and lets writeKey add it to the
 * root object; decoding sends each key through readKey, which stores straight into the message's
 * field. Table order matters when reading, since the first missing required key ends the decode
 * and the video list may be derived from a media record read earlier. classify works on the name
 * alone, apart from heartbeats.
 */
#include "core/ovixcast2/ovixcast2_msg.h"

#include <json/json.h>

#include "common/logger.h"
#include "core/ovixcast2/json_field.h"
#include "core/ovixcast2/ovixcast2_msg_key.h"
#include "shared_base/compact_json.h"

namespace {

// The cast from void* is unchecked, so T must be the field's real type. Callers pick T from
// key.type, which msgKey derived from the member; the reference is mutable even for a const
// message, which is how decode fills fields.
template <class T>
T& fieldAs(const MsgKey& key, const OvixCast2Msg& message) {
  return *static_cast<T*>(key.field(message));
}

// The write rule implies a field type that nothing here verifies: IfPositive needs an int32_t
// field, IfNotEmpty a string, and the two IfPresent rules a unique_ptr to a media record.
bool shouldWrite(const MsgKey& key, const OvixCast2Msg& message, const char* className) {
  switch (key.write) {
    case KeyWrite::Always:
      return true;
    case KeyWrite::IfPositive:
      return fieldAs<int32_t>(key, message) > 0;
    case KeyWrite::IfNotEmpty:
      return !fieldAs<std::string>(key, message).empty();
    case KeyWrite::IfPresent:
      return fieldAs<std::unique_ptr<VideoMediaInfo>>(key, message) != nullptr;
    case KeyWrite::IfPresentElseWarn:
      if (fieldAs<std::unique_ptr<VideoMediaInfo>>(key, message) != nullptr) return true;
      LOG_W("%s encode with invalid videoMediaInfo", className);
      return false;
  }
  return false;
}

Json::Value mediaJson(const VideoMediaInfo& media) {
  Json::Value object(Json::objectValue);
  media.toJson(object);
  return object;
}

void writeKey(const MsgKey& key, const OvixCast2Msg& message, Json::Value& root) {
  switch (key.type) {
    case KeyType::Int:
      root[key.name] = fieldAs<int32_t>(key, message);
      break;
    case KeyType::Text:
      root[key.name] = fieldAs<std::string>(key, message);
      break;
    case KeyType::Media: {
      const auto& media = fieldAs<std::unique_ptr<VideoMediaInfo>>(key, message);
      // A null record leaves the key out altogether, even under KeyWrite::Always.
      if (media) root[key.name] = mediaJson(*media);
      break;
    }
    case KeyType::MediaList: {
      Json::Value list(Json::arrayValue);
      for (const auto& media : fieldAs<VideoMediaInfoList>(key, message)) {
        // Null entries are skipped, yet the key itself is still written, so an empty list goes out
        // as [].
        if (media) list.append(mediaJson(*media));
      }
      root[key.name] = list;
      break;
    }
  }
}

const MsgKey* findMediaKey(const MsgSpec& spec) {
  for (size_t i = 0; i < spec.count; ++i) {
    if (spec.keys[i].type == KeyType::Media) return &spec.keys[i];
  }
  return nullptr;
}

// Without a "video_codecs" array the "v_media" codec is a bit set (bit 0 H.264,
// bit 1 H.265); it becomes the list of offered formats and the record goes.
void expandCodecBits(const MsgSpec& spec, const OvixCast2Msg& message, VideoMediaInfoList& list) {
  // Depends on the media key standing before the list key in the table: decode reads in table
  // order, and a record not yet read is null here, which would leave the list empty.
  const MsgKey* mediaKey = findMediaKey(spec);
  if (mediaKey == nullptr) return;
  auto& media = fieldAs<std::unique_ptr<VideoMediaInfo>>(*mediaKey, message);
  if (!media) return;
  // Codec 3 gives two copies of the record, one with codec 1 and one with codec 2; codec 2 gives
  // one. Other bits are ignored, so codec 4 adds nothing, though the record is still dropped.
  for (int32_t codec : {1, 2}) {
    if ((media->codec & codec) == 0) continue;
    auto offered = std::make_shared<VideoMediaInfo>(*media);
    offered->codec = codec;
    list.push_back(offered);
  }
  media.reset();
}

// True when the key was present with a usable value (and is now in its field).
bool readKey(const MsgSpec& spec, const MsgKey& key, const Json::Value& root, const OvixCast2Msg& message) {
  switch (key.type) {
    case KeyType::Int:
      return readJsonInt(root, key.name, fieldAs<int32_t>(key, message));
    case KeyType::Text:
      return readJsonText(root, key.name, fieldAs<std::string>(key, message));
    case KeyType::Media: {
      const Json::Value* value = jsonMember(root, key.name);
      if (value == nullptr || !value->isObject()) return false;
      auto& media = fieldAs<std::unique_ptr<VideoMediaInfo>>(key, message);
      if (!media) media = std::make_unique<VideoMediaInfo>();
      media->parse(*value);
      return true;
    }
    case KeyType::MediaList: {
      auto& list = fieldAs<VideoMediaInfoList>(key, message);
      const Json::Value* value = jsonMember(root, key.name);
      if (value != nullptr && value->isArray()) {
        // A null or wrongly typed element reads as a cleared record, keeping positions.
        for (const Json::Value& element : *value) {
          auto media = std::make_shared<VideoMediaInfo>();
          media->parse(element);
          // Elements are appended without clearing the list first, so decoding into a message that
          // already holds entries keeps them in front.
          list.push_back(media);
        }
      } else {
        expandCodecBits(spec, message, list);
      }
      // A list key counts as read even when absent, so it never triggers the missing-key handling
      // in decode.
      return true;
    }
  }
  return false;
}

std::string valueText(const MsgKey& key, const OvixCast2Msg& message) {
  if (key.type == KeyType::Int) return std::to_string(fieldAs<int32_t>(key, message));
  if (key.type == KeyType::Text) return fieldAs<std::string>(key, message);
  return std::string();
}

void logDetail(const MsgSpec& spec, const OvixCast2Msg& message) {
  if (spec.detailKey == nullptr) return;
  for (size_t i = 0; i < spec.count; ++i) {
    const MsgKey& key = spec.keys[i];
    if (std::string(key.name) != spec.detailKey) continue;
    LOG_T("%s decode ok, %s:%s", spec.className, key.name, valueText(key, message).c_str());
    return;
  }
}

}  // namespace

OvixCast2Msg::OvixCast2Msg(const char* name, int32_t kind_, int32_t seq_)
    : msg(name), kind(kind_), seq(seq_) {}

OvixCast2Msg::~OvixCast2Msg() = default;

void OvixCast2Msg::encode(std::string& out) const {
  const MsgSpec& s = spec();
  Json::Value root(Json::objectValue);
  // `msg` and `seq` go in first for each class. A table that also lists "seq" merely assigns the
  // same value again, since an object holds one value per name; `kind` is not written here.
  root["msg"] = msg;
  root["seq"] = seq;
  for (size_t i = 0; i < s.count; ++i) {
    const MsgKey& key = s.keys[i];
    if (shouldWrite(key, *this, s.className)) writeKey(key, *this, root);
  }
  // The fast writer's compact form, with texts such as names as UTF-8 bytes.
  out = ovix_base::writeCompactJson(root);
}

void OvixCast2Msg::decode(const Json::Value& root) {
  const MsgSpec& s = spec();
  for (size_t i = 0; i < s.count; ++i) {
    const MsgKey& key = s.keys[i];
    if (key.read == KeyRead::NotRead || readKey(s, key, root, *this)) continue;
    // An absent or wrongly typed record clears the field, so a record held from before cannot pass
    // for one that was received.
    if (key.type == KeyType::Media) fieldAs<std::unique_ptr<VideoMediaInfo>>(key, *this).reset();
    if (key.read == KeyRead::Required) {
      if (key.missingLine != nullptr) {
        LOG_E("%s", key.missingLine);
      } else {
        LOG_E("%s decode  failed,no %s para", s.className, key.name);
      }
      // Keys further down the table stay unread and the detail line is skipped, so that line shows
      // that the decode reached its end.
      return;
    }
    if (key.missingLine != nullptr) OVIX_LOG(key.missingLevel, "%s", key.missingLine);
  }
  logDetail(s, *this);
}

void OvixCast2Msg::decode(const char* text) {
  if (text == nullptr) return;
  Json::Value root;
  if (!parseJsonText(std::string(text), root)) return;
  if (!root.isObject()) {
    LOG_E("%s::decode ==> parseMsg failed: root is not an object, %d", spec().className,
          static_cast<int>(root.type()));
    return;
  }
  decode(root);
}

int32_t OvixCast2Msg::classify(const std::string& name, bool isReply) {
  static const char* const kRequests[] = {"login",        "setup",  "hangup",      "update",
                                          "update_media", "notify", "media_status"};
  // Tested before the request names and matched anywhere in the text, so "update_media_rsp" is a
  // response while "update_media" falls through to the exact comparison below.
  if (name.find("_rsp") != std::string::npos) return kResponse;
  if (name == "heart_beat") return isReply ? kResponse : kRequest;
  for (const char* request : kRequests) {
    if (name == request) return kRequest;
  }
  return kUnknown;
}
