/*
 * Checks how VideoMediaInfo is filled, written as JSON, copied, cleared and parsed. A shared
 * helper flattens an object's six integers into one vector, so a single comparison covers its
 * whole state. The parse test walks a table of JSON texts and compares both the resulting values
 * and the exact log lines, in order.
 */
#include "core/ovixcast2/video_media_info.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "log_capture.h"

namespace {

// Width and height come before codec and bitrate here, unlike in init's arguments; expected
// vectors must follow this order.
std::vector<int> fields(const VideoMediaInfo& m) {
  return {m.framerate, m.max_framerate, m.width, m.height, m.codec, m.bitrate};
}

Json::Value parsed(const char* text) {
  Json::Value root;
  // A text that does not parse is recorded as a failure, but the test goes on with whatever root
  // then holds.
  EXPECT_TRUE(Json::Reader().parse(text, root));
  return root;
}

TEST(VideoMediaInfo, InitTakesItsOwnArgumentOrder) {
  VideoMediaInfo media;
  // All six values differ, so swapped arguments would show: 512 is third here but last in the
  // vector.
  media.init(25, 30, 512, 1, 640, 480);
  EXPECT_EQ(fields(media), (std::vector<int>{25, 30, 640, 480, 1, 512}));
  Json::Value object(Json::objectValue);
  media.toJson(object);
  EXPECT_EQ(Json::FastWriter().write(object),
            "{\"bitrate\":512,\"codec\":1,\"framerate\":25,\"max_framerate\":30,"
            "\"resolution\":{\"height\":480,\"width\":640}}\n");
}

TEST(VideoMediaInfo, CopyClearAndSelfAssignment) {
  VideoMediaInfo media;
  media.init(1, 2, 3, 4, 5, 6);
  VideoMediaInfo copy(media);
  EXPECT_EQ(fields(copy), fields(media));
  VideoMediaInfo& alias = copy;
  // Source and destination are the same object for both the operator and copy(); the values must
  // survive each.
  copy = alias;
  copy.copy(alias);
  EXPECT_EQ(fields(copy), fields(media));
  copy.clear();
  EXPECT_EQ(fields(copy), std::vector<int>(6, 0));
}

TEST(VideoMediaInfo, ParseTable) {
  struct Case {
    const char* label;
    const char* input;
    std::vector<int> expected;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty object",
       "{}",
       {0, 0, 0, 0, 0, 0},
       {"no frame rate param", "no max_frame_rate param", "no codec param", "no bitrate param"}},
      {"width only",
       R"({"resolution":{"width":640}})",
       {0, 0, 640, 0, 0, 0},
       {"no frame rate param", "no max_frame_rate param", "no codec param", "no bitrate param",
        "get resolution_width 640,", "no resolution_height param"}},
      {"complete",
       R"({"framerate":25,"max_framerate":30,"codec":2,"bitrate":512,
                      "resolution":{"width":640,"height":480}})",
       {25, 30, 640, 480, 2, 512},
       {"get frame rate 25,", "get max_frame_rate 30,", "get codec 2,", "get bitrate 512,",
        "get resolution_width 640,", "get resolution_height 480,"}},
      {"wrongly typed values read as absent",
       R"({"framerate":"fast","codec":[1],"bitrate":1e12,"resolution":5})",
       {0, 0, 0, 0, 0, 0},
       {"no frame rate param", "no max_frame_rate param", "no codec param", "no bitrate param"}},
      {"null is all absent",
       "null",
       {0, 0, 0, 0, 0, 0},
       {"no frame rate param", "no max_frame_rate param", "no codec param", "no bitrate param"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    VideoMediaInfo media;
    media.init(9, 9, 9, 9, 9, 9);  // parse overwrites every field
    Json::Value input = parsed(c.input);
    LogCapture capture;
    EXPECT_NO_THROW(media.parse(input));
    EXPECT_EQ(fields(media), c.expected);
    // A missing resolution logs nothing about width or height, while a resolution without a height
    // logs that one as absent.
    EXPECT_EQ(LogCapture::lines(), c.lines);
  }
}

}  // namespace
