/*
 * Subscribes to a player manager on construction and turns its signals into lines that a test can
 * read back. The lock is needed because the slots run on whichever thread emits, while the test
 * reads from its own.
 */
#pragma once
// Records the player manager's two signals as they are emitted, on whichever thread.
#include <QObject>
#include <QString>
#include <mutex>
#include <string>
#include <vector>

#include "media/player_manager.h"

namespace cast_test {

class PlayerSignalRecorder {
 public:
  explicit PlayerSignalRecorder(ovix_receivers::media::PlayerManager* manager) {
    // Tied to context_, so Qt drops the connection when the recorder goes away. DirectConnection
    // runs the lambda inside the emit: the line is there when create_player returns, and no event
    // loop is needed.
    QObject::connect(
        manager, &ovix_receivers::media::PlayerManager::sig_player_ui_created, &context_,
        [this](uint32_t id, QString name, ovix_receivers::media::PlayerType type) {
          std::lock_guard<std::mutex> guard(lock_);
          // The type is written as its number: player 7 of type Url named Phone gives "created 7 2
          // [Phone]".
          events_.push_back("created " + std::to_string(id) + " " + std::to_string(static_cast<int>(type)) +
                            " [" + name.toStdString() + "]");
        },
        Qt::DirectConnection);
    QObject::connect(
        manager, &ovix_receivers::media::PlayerManager::sig_player_ui_destroyed, &context_,
        [this](uint32_t id) {
          std::lock_guard<std::mutex> guard(lock_);
          events_.push_back("destroyed " + std::to_string(id));
        },
        Qt::DirectConnection);
  }

  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> guard(lock_);
    return events_;
  }
  void clear() {
    std::lock_guard<std::mutex> guard(lock_);
    events_.clear();
  }

 private:
  QObject context_;
  mutable std::mutex lock_;
  std::vector<std::string> events_;
};

}  // namespace cast_test
