/*
 * Cuts formatted log fragments into lines; pending_ carries an unfinished line from one add to the
 * next, and started_ tells whether one is open.
 */
#include "media/ffmpeg_line_joiner.h"

#include <algorithm>

namespace ovix_receivers::media {

void FFmpegLineJoiner::add(const char* category, const char* item, int av_level, const char* fragment,
                           std::vector<Line>* done) {
  for (const char* rest = fragment; *rest != '\0';) {
    if (!started_) {
      pending_.category = category;
      pending_.item = item ? item : "";
      pending_.av_level = av_level;
      pending_.text.clear();
      started_ = true;
    }
    pending_.av_level = std::min(pending_.av_level, av_level);  // lower is more severe
    const char* newline = rest;
    while (*newline != '\0' && *newline != '\n') ++newline;
    // Room is at least 1 here because a full line is finished at once: with 1000 characters
    // pending, 24 more fit and the rest opens a new line.
    const size_t room = kMaxLineLength - pending_.text.size();
    const size_t length = std::min(static_cast<size_t>(newline - rest), room);
    pending_.text.append(rest, length);
    rest += length;
    if (*rest == '\n') {
      ++rest;
      finish(done);
    } else if (pending_.text.size() >= kMaxLineLength) {
      finish(done);
    }
  }
}

void FFmpegLineJoiner::finish(std::vector<Line>* done) {
  started_ = false;
  std::string& text = pending_.text;
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // Blank lines are dropped, including a lone newline after a line cut at the limit.
  if (text.empty()) return;
  done->push_back(pending_);
}

}  // namespace ovix_receivers::media
