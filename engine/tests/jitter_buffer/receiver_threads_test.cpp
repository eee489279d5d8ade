// The receiver's hand-out on the reactor against the NACK task on the process thread: the
// task may drop the frame the reactor is about to take, so nothing of the frame may be read
// once the jitter buffer's lock is left. Shows under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/media/jitter_buffer/receiver.h"
#include "core/media/jitter_buffer/timing.h"
#include "core/media/jitter_buffer/vcm_encoded_frame.h"
#include "fake_clock.h"
#include "packet_maker.h"

using namespace jb_test;

TEST(ReceiverThreads, NackTaskDroppingTheNextFrameWhileItIsHandedOut) {
  FakeClock clock{50000};
  VCMTiming timing{&clock};
  VCMReceiver receiver{&timing, &clock, nullptr};
  receiver.SetNackMode(kNack, -1, -1);
  receiver.SetNackSettings(500, 900, 2000);

  std::atomic<bool> running{true};
  // With the list limit lowered to nothing, each pass drops every queued frame, the
  // complete one waiting for hand-out included.
  std::thread nackTask([&] {
    while (running.load()) {
      receiver.SetNackSettings(0, 900, 2000);
      bool requestKeyFrame = false;
      receiver.NackList(&requestKeyFrame);
      receiver.SetNackSettings(500, 900, 2000);
    }
  });
  for (int i = 1; i <= 20000; ++i) {
    // Key frames one number apart: each leaves one number missing behind it.
    const OwnedPacket p =
        Make({static_cast<uint16_t>(2 * i), 3000u * i, true, true, kVideoFrameKey}, Payload(30, 0x65));
    receiver.InsertPacket(p.packet());
    clock.AdvanceMs(33);
    if (VCMEncodedFrame* frame = receiver.FrameForDecoding(0, false)) receiver.ReleaseFrame(frame);
  }
  running = false;
  nackTask.join();
}
