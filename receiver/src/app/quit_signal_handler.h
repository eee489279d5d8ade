#pragma once
// Ends the event loop on SIGINT or SIGTERM, so a receiver stopped from a terminal or by its
// service manager shuts down in order (senders are hung up, players closed).
#include <QObject>

class QSocketNotifier;

namespace ovix_receivers {

class QuitSignalHandler : public QObject {
  Q_OBJECT

 public:
  explicit QuitSignalHandler(QObject* parent = nullptr);
  ~QuitSignalHandler() override;

 private:
  void slot_signal_received();

  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace ovix_receivers
