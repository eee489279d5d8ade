#pragma once
// The real peer of the DNS-SD tests: avahi-browse against the running avahi-daemon.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The type the receiver publishes, and how long a test waits for the daemon to show a change.
constexpr char kBrowseType[] = "_ovixcast2._tcp";
constexpr std::chrono::seconds kDeadline{10};

struct BrowsedService {
  std::string name;  // unescaped
  std::string address;
  int port = 0;
  std::vector<std::string> txt;  // "key=value", in the record's order
};

// Whether avahi-daemon answers on the system bus in its running state.
bool avahiDaemonRunning();
// Polls for the running daemon up to `deadline`.
bool waitForAvahiDaemon(std::chrono::milliseconds deadline);

// Every resolved service of `type` (for example "_ovixcast2._tcp"), from `avahi-browse -rpt`.
std::vector<BrowsedService> browse(const std::string& type);

// Browses until a service named `name` satisfies `accept` (or, with no `accept`, exists) or the deadline
// passes.
std::optional<BrowsedService> waitForService(const std::string& type, const std::string& name,
                                             const std::function<bool(const BrowsedService&)>& accept,
                                             std::chrono::milliseconds deadline);
// Browses until no service named `name` is left or the deadline passes.
bool waitForServiceGone(const std::string& type, const std::string& name, std::chrono::milliseconds deadline);

// Runs a program with its arguments and returns its standard output; what it wrote until it was
// stopped when it did not finish within `limit` (the runner writes that line to stderr).
std::string runCommand(const std::vector<std::string>& argv, std::chrono::seconds limit);
