#pragma once
// The messages a sender writes to the receiver's signalling port, built key by key as a
// sender application does.
#include <json/json.h>

#include <optional>
#include <string>
#include <vector>

namespace sender_client {

// The user name every sender presents at login.
constexpr const char* kSenderUser = "ovixcast";

struct VideoFormat {
  int framerate = 30;
  int max_framerate = 30;
  int width = 1920;
  int height = 1080;
  int codec = 1;  // 1 H.264, 2 H.265
  int bitrate = 4000;

  Json::Value toJson() const;
};

struct LoginParams {
  std::string user = kSenderUser;
  std::string pass = "";
  int ft = 0;            // not 0: the sender asks for resends and duplicate detection (UDP)
  std::string senderId;  // left out when empty
};

struct SetupParams {
  std::string name = "Test Sender";
  std::optional<std::string> pin = std::string();  // nullopt: no "pin" key at all
  int vport = 40000;
  int aport = 40002;
  int mport = 0;  // left out when 0
  int deviceType = 1;
  int vtranType = 0;
  int atranType = 0;
  int hbInterval = 0;  // left out when 0
  int hbAttempts = 0;  // left out when 0
  int playerMode = 0;
  std::string mac = "02:00:00:00:00:01";
  std::string extinfo;
  int vTranFt = 0;
  int aTranFt = 0;
  int castType = 0;
  std::optional<VideoFormat> vMedia = VideoFormat();
  std::vector<VideoFormat> videoCodecs;  // "video_codecs" only when not empty
  int extFt = 0;
  // nullopt: the digest of the token of the last successful login.
  std::optional<std::string> tokon;
};

Json::Value loginMessage(int seq, const LoginParams& params);
Json::Value setupMessage(int seq, const std::string& tokon, const SetupParams& params);
Json::Value heartbeatMessage(int seq, const std::string& tokon, int session);
Json::Value updateMessage(int seq, const std::string& tokon, int session, int ctrl, int value);
// Without a format the message carries no "v_media".
Json::Value updateMediaMessage(int seq, const std::string& tokon, int session,
                               const std::optional<VideoFormat>& media);
Json::Value hangupMessage(int seq, const std::string& tokon, int session);

// The digest later messages carry as "tokon": MD5 of the token, 32 upper-case hex digits.
std::string tokenDigest(const std::string& token);
// Compact JSON text of a message, as it goes on the wire.
std::string messageText(const Json::Value& message);
// Null when the text is not a JSON object.
std::optional<Json::Value> parseMessage(const std::string& text);

}  // namespace sender_client
