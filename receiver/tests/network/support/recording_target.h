/*
 * Takes the place of the real receiver behind a binding: every callback appends one line to calls,
 * and those with a result return a value the test can foresee. Tests set admit or query_result
 * beforehand, trigger the binding, then compare the lines in order. Each line starts with a word
 * that names the callback, followed by its arguments.
 */
#pragma once
// A CastProtocolCallback that records every call a binding forwards, as one text each.
#include <cstdint>
#include <string>
#include <vector>

#include "network/cast_protocol/cast_protocol_callback.h"

namespace cast_test {

using namespace ovix_receivers::network::cast_protocol;

class RecordingTarget : public CastProtocolCallback {
 public:
  // Changes only the answer to a session start; a refused start is recorded as well.
  bool admit = true;
  // Shared by the three queries, so only the recorded words query1, query2 and query3 tell which
  // one was asked.
  int64_t query_result = 0;
  // Filled without a lock, so a test must not read it while another thread is still calling in.
  std::vector<std::string> calls;

  bool on_session_start(CastProtocol protocol, int kind, uint32_t id, std::string a, std::string b,
                        std::string sender_name, std::string source) override {
    add("start " + n(static_cast<int>(protocol)) + " " + n(kind) + " " + n(id) + " [" + a + "] [" + b +
        "] [" + sender_name + "] [" + source + "]");
    return admit;
  }
  void on_session_stop(uint32_t id) override { add("stop " + n(id)); }
  void on_audio_data(uint32_t id, int a, int b, int c) override {
    // The word audio_data keeps these three numbers apart from the packets below, which are
    // recorded as "audio".
    add("audio_data " + n(id) + " " + n(a) + " " + n(b) + " " + n(c));
  }
  // Only the size is noted and the pointer is never followed, so the content of a block cannot be
  // checked here.
  void on_data_block(uint32_t id, int a, int b, const void*, int size) override {
    add("data_block " + n(id) + " " + n(a) + " " + n(b) + " " + n(size));
  }
  int on_audio_packet(uint32_t id, const void*, size_t size, int64_t pts) override {
    add("audio " + n(id) + " " + n(size) + " " + n(pts));
    // Reports the whole packet as taken, so a binding that passes the result on returns the packet
    // size.
    return static_cast<int>(size);
  }
  int on_video_packet(uint32_t id, const void*, size_t size, int64_t pts) override {
    add("video " + n(id) + " " + n(size) + " " + n(pts));
    return static_cast<int>(size);
  }
  void on_int64_event(uint32_t id, int64_t value, int extra) override {
    add("int64_event " + n(id) + " " + n(value) + " " + n(extra));
  }
  void on_three_strings(uint32_t id, std::string a, std::string b, std::string c) override {
    add("three " + n(id) + " [" + a + "] [" + b + "] [" + c + "]");
  }
  void on_byte_block(uint32_t id, const void*, int size) override { add("bytes " + n(id) + " " + n(size)); }
  void on_first_notice(uint32_t id) override { add("first " + n(id)); }
  void on_second_notice(uint32_t id) override { add("second " + n(id)); }
  void on_int64_value(uint32_t id, int64_t value) override { add("int64 " + n(id) + " " + n(value)); }
  void on_volume(uint32_t id, int volume) override { add("volume " + n(id) + " " + n(volume)); }
  void on_int_value(uint32_t id, int value) override { add("int " + n(id) + " " + n(value)); }
  int64_t query_first_value(uint32_t id) override {
    add("query1 " + n(id));
    return query_result;
  }
  int64_t query_second_value(uint32_t id) override {
    add("query2 " + n(id));
    return query_result;
  }
  int64_t query_third_value(uint32_t id) override {
    add("query3 " + n(id));
    return query_result;
  }
  void on_cursor_position(uint32_t id, int x, int y) override {
    add("cursor " + n(id) + " " + n(x) + " " + n(y));
  }
  void on_cursor_image(uint32_t id, const void*, size_t size) override {
    add("shape " + n(id) + " " + n(size));
  }
  void on_cursor_hide(uint32_t id) override { add("hide " + n(id)); }
  void on_two_strings(std::string a, std::string b) override { add("two [" + a + "] [" + b + "]"); }
  void on_one_string(std::string a) override { add("one [" + a + "]"); }

 private:
  // One template for all the number types: std::to_string picks its overload by T, so an unsigned
  // id of 4294967295 prints as that and not as -1, and 64-bit timestamps keep all their digits.
  template <typename T>
  static std::string n(T value) {
    return std::to_string(value);
  }
  void add(std::string call) { calls.push_back(std::move(call)); }
};

}  // namespace cast_test
