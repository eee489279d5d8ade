/*
 * Drives the command line tools avahi-browse and dbus-send and turns their text output into values
 * a test can compare. Each query starts a new process through runCommand and keeps no state
 * between calls. browse cuts the output into lines and fields and undoes the escaping; the wait
 * functions repeat a query every 100 ms until it gives the wanted answer or the time is up. They
 * look at the clock only between queries, so a slow one can carry them past the deadline.
 */
#include "avahi_browse.h"

#include <cctype>
#include <thread>

#include "tool_runner/tool_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// avahi-browse writes bytes outside printable ASCII, and a few separators, as "\DDD" (decimal).
std::string unescape(const std::string& text) {
  // "K\195\164se" becomes "K", the bytes 0xC3 0xA4 and "se". A backslash before anything but three
  // digits yields the next character as it is, and one at the very end is kept.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && isdigit(static_cast<unsigned char>(text[i + 1])) &&
        isdigit(static_cast<unsigned char>(text[i + 2])) &&
        isdigit(static_cast<unsigned char>(text[i + 3]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 3)));
      // Skips the three digits; the loop's own step moves past the backslash.
      i += 3;
    } else if (text[i] == '\\' && i + 1 < text.size()) {
      out += text[++i];
    } else {
      out += text[i];
    }
  }
  return out;
}

// Stops cutting at maxFields, so the last field keeps any further separators: "a;b;c" with a
// maximum of 2 gives "a" and "b;c". An empty line gives one empty field.
std::vector<std::string> split(const std::string& line, char sep, size_t maxFields) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (fields.size() + 1 < maxFields) {
    size_t end = line.find(sep, start);
    if (end == std::string::npos) break;
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

// The TXT field: quoted entries separated by blanks.
std::vector<std::string> parseTxt(const std::string& field) {
  std::vector<std::string> entries;
  size_t i = 0;
  while ((i = field.find('"', i)) != std::string::npos) {
    // A backslash takes the next character with it, so an escaped quote does not end the entry.
    // Without a closing quote the entry runs to the end of the field.
    size_t end = i + 1;
    while (end < field.size() && field[end] != '"') end += field[end] == '\\' ? 2 : 1;
    entries.push_back(unescape(field.substr(i + 1, end - i - 1)));
    i = end + 1;
  }
  // avahi-browse lists the entries last to first.
  return std::vector<std::string>(entries.rbegin(), entries.rend());
}

}  // namespace

// The exit status is not passed on; a caller sees a failed command only by what is absent from its
// output.
std::string runCommand(const std::vector<std::string>& argv, std::chrono::seconds limit) {
  tool_runner::ToolOptions options = tool_runner::ToolOptions::captured();
  options.err = tool_runner::ToolOutput::kDiscard;
  return tool_runner::ToolProcess::run(argv, limit, options).output;
}

bool avahiDaemonRunning() {
  // dbus-send gives up after its own second; the limit is for a bus that never answers.
  std::string out = runCommand({"dbus-send", "--system", "--print-reply", "--reply-timeout=1000",
                                "--dest=org.freedesktop.Avahi", "/", "org.freedesktop.Avahi.Server.GetState"},
                               std::chrono::seconds(20));
  // State 2 is the daemon's running state. An error reply goes to the discarded stderr, so it
  // counts as not running.
  return out.find("int32 2") != std::string::npos;
}

bool waitForAvahiDaemon(std::chrono::milliseconds deadline) {
  auto end = Clock::now() + deadline;
  while (!avahiDaemonRunning()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

std::vector<BrowsedService> browse(const std::string& type) {
  std::vector<BrowsedService> services;
  // It lists what the daemon holds and resolves it within a second or so.
  std::string out = runCommand({"avahi-browse", "-rpt", type}, std::chrono::seconds(30));
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    start = end + 1;
    // =;interface;protocol;name;type;domain;host;address;port;txt
    std::vector<std::string> f = split(line, ';', 10);
    // Only "=" lines carry a resolved address, port and TXT. The limit of ten fields keeps a ';'
    // inside the TXT from adding an eleventh.
    if (f.size() != 10 || f[0] != "=") continue;
    BrowsedService s;
    s.name = unescape(f[3]);
    s.address = f[7];
    s.port = std::stoi(f[8]);
    s.txt = parseTxt(f[9]);
    services.push_back(s);
  }
  return services;
}

std::optional<BrowsedService> waitForService(const std::string& type, const std::string& name,
                                             const std::function<bool(const BrowsedService&)>& accept,
                                             std::chrono::milliseconds deadline) {
  auto end = Clock::now() + deadline;
  do {
    for (const BrowsedService& s : browse(type)) {
      if (s.name != name) continue;
      // A refused entry does not end the search, as another one of the same name may still satisfy
      // accept.
      if (!accept || accept(s)) return s;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (Clock::now() < end);
  return std::nullopt;
}

bool waitForServiceGone(const std::string& type, const std::string& name,
                        std::chrono::milliseconds deadline) {
  auto end = Clock::now() + deadline;
  do {
    bool found = false;
    for (const BrowsedService& s : browse(type)) found = found || s.name == name;
    if (!found) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (Clock::now() < end);
  return false;
}
