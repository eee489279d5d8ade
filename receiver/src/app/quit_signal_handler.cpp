/*
 * Carries a signal from its handler into the event loop over a socket pair: on_signal writes a
 * byte to one end, and the notifier on the other end calls the slot that quits.
 */
#include "app/quit_signal_handler.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>

namespace ovix_receivers {

namespace {

int g_signal_fds[2] = {-1, -1};

void on_signal(int signal_number) {
  const char byte = static_cast<char>(signal_number);
  // Only an async-signal-safe write here; the event loop does the rest.
  [[maybe_unused]] ssize_t written = ::write(g_signal_fds[0], &byte, 1);
}

}  // namespace

QuitSignalHandler::QuitSignalHandler(QObject* parent) : QObject(parent) {
  // One handler at a time owns the sockets. A further one keeps a null notifier_, so its
  // destructor leaves them alone.
  if (g_signal_fds[0] >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signal_fds) != 0) return;
  notifier_ = new QSocketNotifier(g_signal_fds[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &QuitSignalHandler::slot_signal_received);
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

QuitSignalHandler::~QuitSignalHandler() {
  if (notifier_ == nullptr) return;
  // The default actions come back before the sockets close, so no later signal writes to a closed
  // descriptor.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  delete notifier_;
  ::close(g_signal_fds[0]);
  ::close(g_signal_fds[1]);
  g_signal_fds[0] = g_signal_fds[1] = -1;
}

void QuitSignalHandler::slot_signal_received() {
  char byte = 0;
  // Reads until the non-blocking socket is empty, so several signals end in one quit.
  while (::read(g_signal_fds[1], &byte, 1) > 0) {
  }
  QCoreApplication::quit();
}

}  // namespace ovix_receivers
