#pragma once
#include <ace/Event_Handler.h>
#include <ace/Time_Value.h>

#include <cstdint>

namespace cm {

// A repeating session timer: each expiry calls one operation of the session, and returning 0
// keeps the timer armed.
template <class Session, void (Session::*Tick)()>
class OvixCast2SessionTimer : public ACE_Event_Handler {
 public:
  explicit OvixCast2SessionTimer(Session* session) : m_session(session) {}

  int handle_timeout(const ACE_Time_Value&, const void*) override {
    if (m_session) (m_session->*Tick)();
    return 0;
  }

 private:
  Session* m_session;
};

// `seconds` of session time, each `secondMs` long (1000 except in tests).
inline ACE_Time_Value sessionSeconds(int32_t seconds, int32_t secondMs) {
  const int64_t ms = static_cast<int64_t>(seconds) * secondMs;
  return ACE_Time_Value(static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000));
}

}  // namespace cm
