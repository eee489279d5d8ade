/*
 * Builds the JSON requests of the control protocol and converts messages between JSON and text.
 * The builders only fill in what they are given: they check no values, and sequence number, token
 * and session come from the caller. Optional fields are left out when unset, so the other side can
 * tell a missing field from an empty one. tokenDigest() makes the form of the login token that
 * later requests carry.
 */
#include "sender_client/sender_messages.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <sstream>

namespace sender_client {

Json::Value VideoFormat::toJson() const {
  Json::Value media(Json::objectValue);
  media["framerate"] = framerate;
  media["max_framerate"] = max_framerate;
  media["codec"] = codec;
  media["bitrate"] = bitrate;
  // Indexing a missing key creates it, so this line makes the nested resolution object and the
  // next one adds to it.
  media["resolution"]["width"] = width;
  media["resolution"]["height"] = height;
  return media;
}

Json::Value loginMessage(int seq, const LoginParams& params) {
  Json::Value m(Json::objectValue);
  m["msg"] = "login";
  m["seq"] = seq;
  m["user"] = params.user;
  m["pass"] = params.pass;
  m["ft"] = params.ft;
  // An empty id is left out altogether, not sent as an empty string.
  if (!params.senderId.empty()) m["sender_id"] = params.senderId;
  return m;
}

Json::Value setupMessage(int seq, const std::string& tokon, const SetupParams& p) {
  Json::Value m(Json::objectValue);
  m["msg"] = "setup";
  m["seq"] = seq;
  m["tokon"] = tokon;
  m["name"] = p.name;
  // Goes by whether a pin is set, not by its content, so an empty pin is still sent.
  if (p.pin) m["pin"] = *p.pin;
  m["vport"] = p.vport;
  m["aport"] = p.aport;
  // Zero and negative ports are both left out.
  if (p.mport > 0) m["mport"] = p.mport;
  m["device_type"] = p.deviceType;
  m["vtran_type"] = p.vtranType;
  m["atran_type"] = p.atranType;
  // Only zero means unset here: a negative interval or attempt count does go out, unlike a
  // negative mport.
  if (p.hbInterval != 0) m["hb_interval"] = p.hbInterval;
  if (p.hbAttempts != 0) m["hb_attemps"] = p.hbAttempts;
  m["player_mode"] = p.playerMode;
  m["mac"] = p.mac;
  m["extinfo"] = p.extinfo;
  m["v_tran_ft"] = p.vTranFt;
  m["a_tran_ft"] = p.aTranFt;
  m["cast_type"] = p.castType;
  if (p.vMedia) m["v_media"] = p.vMedia->toJson();
  // The list is sent with at least one entry or not at all; an empty array never goes out.
  if (!p.videoCodecs.empty()) {
    Json::Value list(Json::arrayValue);
    for (const VideoFormat& format : p.videoCodecs) list.append(format.toJson());
    m["video_codecs"] = list;
  }
  if (p.extFt > 0) m["ext_ft"] = p.extFt;
  return m;
}

Json::Value heartbeatMessage(int seq, const std::string& tokon, int session) {
  Json::Value m(Json::objectValue);
  m["msg"] = "heart_beat";
  m["seq"] = seq;
  m["tokon"] = tokon;
  m["session"] = session;
  return m;
}

Json::Value updateMessage(int seq, const std::string& tokon, int session, int ctrl, int value) {
  Json::Value m(Json::objectValue);
  m["msg"] = "update";
  m["seq"] = seq;
  m["tokon"] = tokon;
  m["session"] = session;
  m["ctrl"] = ctrl;
  m["value"] = value;
  return m;
}

Json::Value updateMediaMessage(int seq, const std::string& tokon, int session,
                               const std::optional<VideoFormat>& media) {
  Json::Value m(Json::objectValue);
  m["msg"] = "update_media";
  m["seq"] = seq;
  m["tokon"] = tokon;
  m["session"] = session;
  if (media) m["v_media"] = media->toJson();
  return m;
}

Json::Value hangupMessage(int seq, const std::string& tokon, int session) {
  Json::Value m(Json::objectValue);
  m["msg"] = "hangup";
  m["seq"] = seq;
  m["tokon"] = tokon;
  m["session"] = session;
  return m;
}

std::string tokenDigest(const std::string& token) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A failed digest gives an empty string, which a caller can tell from a real one because that
  // always has 32 characters.
  if (EVP_Digest(token.data(), token.size(), digest, &length, EVP_md5(), nullptr) != 1) return std::string();
  std::string hex;
  // Room for two hex digits and the terminating null.
  char byte[3];
  for (unsigned int i = 0; i < length; ++i) {
    // The digits are upper case and padded: the byte 0x0a gives "0A". MD5's 16 bytes make 32
    // characters.
    std::snprintf(byte, sizeof(byte), "%02X", digest[i]);
    hex += byte;
  }
  return hex;
}

std::string messageText(const Json::Value& message) {
  Json::StreamWriterBuilder builder;
  // An empty indentation makes jsoncpp write everything on one line, without added white space.
  builder["indentation"] = "";
  return Json::writeString(builder, message);
}

std::optional<Json::Value> parseMessage(const std::string& text) {
  Json::CharReaderBuilder builder;
  // newCharReader() hands over ownership, so the pointer frees the reader on both returns.
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  // Valid JSON that is no object, such as an array or a number, is refused as well, so callers can
  // look up keys without checking the type.
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject()) {
    return std::nullopt;
  }
  return root;
}

}  // namespace sender_client
