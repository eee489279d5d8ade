#pragma once

#include <string>
#include <vector>

namespace ovix_receivers::media {

// Joins the fragments av_log hands over one call at a time ("first half, ", then "second
// half\n") into whole lines. A line ends at a newline, or at kMaxLineLength characters
// when none comes; it keeps the category and item of its first fragment and the most
// severe level of all. One joiner serves one thread: a line's fragments come from the code
// that writes it, in a row.
class FFmpegLineJoiner {
 public:
  static constexpr size_t kMaxLineLength = 1024;

  struct Line {
    const char* category = nullptr;  // a static name
    std::string item;                // FFmpeg's name of the writing context; may be empty
    int av_level = 0;
    std::string text;  // without its newline, never empty
  };

  // Adds one formatted fragment; every line it completes is appended to `done`.
  void add(const char* category, const char* item, int av_level, const char* fragment,
           std::vector<Line>* done);

 private:
  void finish(std::vector<Line>* done);

  Line pending_;
  bool started_ = false;
};

}  // namespace ovix_receivers::media
