#pragma once

class EventWrapper;

// Makes the events of the receiver; without one, EventWrapper::Create is used.
class EventFactory {
 public:
  virtual ~EventFactory() = default;
  virtual EventWrapper* CreateEvent() = 0;
};
