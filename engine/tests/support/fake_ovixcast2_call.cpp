/*
 * Turns the commands given to a call leg into short strings in `sent`, in call order, so a test
 * can compare a whole exchange at once. Nothing goes over a network, and the recorded commands
 * that return a value report 0.
 */
#include "fake_ovixcast2_call.h"

namespace test_support {

FakeOvixCast2Call::FakeOvixCast2Call(const std::string& senderId, int32_t sessionId)
    : cm::OvixCast2Call("tokon") {
  setSenderId(senderId);
  setSessionId(sessionId);
}

void FakeOvixCast2Call::reject(int32_t error) { sent.push_back("reject " + std::to_string(error)); }

void FakeOvixCast2Call::accept(const Cast2ChannelAnswer& answer) {
  sent.push_back("accept");
  // A plain member copy, so `v_media_count` keeps its number although the pointer is cleared
  // below.
  accepted = answer;
  // The record's array is the registry's and gone after the set-up.
  accepted.v_media = nullptr;
}

int32_t FakeOvixCast2Call::hangup() {
  sent.push_back("hangup");
  // An empty std::function throws when called, so this check makes the hook optional.
  if (onHangup) onHangup();
  return 0;
}

int32_t FakeOvixCast2Call::notify(int32_t status) {
  sent.push_back("notify " + std::to_string(status));
  return 0;
}

int32_t FakeOvixCast2Call::update(int32_t ctrl, int32_t value) {
  sent.push_back("update " + std::to_string(ctrl) + " " + std::to_string(value));
  return 0;
}

void FakeOvixCast2Call::update_media(const Cast2ChannelAnswer& answer) {
  std::string text = "update_media";
  if (answer.v_media != nullptr && answer.v_media_count > 0) {
    // Just the first entry is written; without one the record is the bare "update_media".
    const VideoMediaInfo& m = answer.v_media[0];
    for (int v : {m.framerate, m.max_framerate, m.bitrate, m.codec, m.width, m.height})
      text += " " + std::to_string(v);
  }
  sent.push_back(text);
}

void FakeOvixCast2Call::media_status(uint16_t audioLoss, uint16_t videoLoss) {
  sent.push_back("media_status " + std::to_string(audioLoss) + " " + std::to_string(videoLoss));
}

}  // namespace test_support
