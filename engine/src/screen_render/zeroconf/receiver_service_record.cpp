/*
 * Builds the DNS-SD record from the settings: the device name is converted from the ANSI code page
 * once and used both in the instance name, cut to fit, and uncut in the TXT entries.
 */
#include "zeroconf/receiver_service_record.h"

#include <cstring>

#include "platform/ansi_codepage.h"

namespace {

bool isUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The longest prefix of at most `limit` bytes that does not split a character.
std::string utf8Prefix(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte left out. If it continues a character, the cut moves back to that
  // character's first byte, which is then left out too.
  size_t end = limit;
  while (end > 0 && isUtf8Continuation(static_cast<unsigned char>(text[end]))) --end;
  return text.substr(0, end);
}

}  // namespace

std::string ReceiverServiceRecord::instanceName(const std::string& deviceNameUtf8,
                                                const std::string& deviceId) {
  // The prefix takes 17 bytes, the second "@" one and a 12-digit id 12, together 30; the name then
  // has 33 bytes, enough for 11 three-byte characters.
  size_t fixed = strlen(kNamePrefix) + 1 + deviceId.size();
  size_t room = fixed < kMaxInstanceNameBytes ? kMaxInstanceNameBytes - fixed : 0;
  return kNamePrefix + utf8Prefix(deviceNameUtf8, room) + "@" + deviceId;
}

ReceiverServiceRecord ReceiverServiceRecord::build(const ReceiverServiceSettings& settings) {
  std::string nameUtf8 = platform::ansiToUtf8(settings.deviceName);
  ReceiverServiceRecord record;
  record.name = instanceName(nameUtf8, settings.deviceId);
  // Senders reach the second-generation signalling on base port + 2.
  record.port = settings.basePort + 2;
  record.txt = {
      {"device_id", settings.deviceId},
      {"name", nameUtf8},
      {"max_resolution", std::to_string(settings.maxResolution)},
      {"max_framerate", std::to_string(settings.maxFrameRate)},
      {"ft", std::to_string(settings.featureFlags)},
      {"screen_orientation", std::to_string(settings.screenOrientation)},
  };
  return record;
}
