#pragma once

namespace ovix_conn {

// A work item posted to the loop thread: run once there, then deleted.
class OvixAsyncEvent {
 public:
  virtual ~OvixAsyncEvent() = default;
  virtual void run() = 0;
};

}  // namespace ovix_conn
