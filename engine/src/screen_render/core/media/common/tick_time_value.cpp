#include "core/media/common/tick_time_value.h"

#include "platform/tick_count.h"

ACE_Time_Value tickTimeValueFromMs(uint32_t tickMs) {
  const int32_t ms = static_cast<int32_t>(tickMs);
  // Both parts truncate toward zero, so a negative count gives negative seconds and microseconds.
  ACE_Time_Value tv;
  tv.set(static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000));
  return tv;
}

void getTickTimeValue(ACE_Time_Value& out) { out = tickTimeValueFromMs(platform::tickCount32()); }
