#pragma once

namespace cm {

// A work item posted to a reactor thread: executed, then released, there.
class IEvent {
 public:
  virtual int execute() = 0;
  virtual void release() { delete this; }
  virtual ~IEvent() = default;
};

}  // namespace cm
