#pragma once
#include <cstdint>

#include "core/media/common/media_ports_record.h"

class BaseMediaSession;

// One medium of a media session, fed one RTP packet at a time on "cm.iothread".
// The packet's sequence number, timestamp and SSRC arrive in host byte order.
class BaseStream {
 public:
  explicit BaseStream(BaseMediaSession* session) : session_(session) {}
  virtual ~BaseStream() = default;
  BaseStream(const BaseStream&) = delete;
  BaseStream& operator=(const BaseStream&) = delete;

  virtual int handleRtpPacket(uint8_t* /*packet*/, uint32_t /*length*/) { return 0; }
  // First-generation set-up.
  virtual int dispatchSetup() = 0;
  // Second-generation set-up.
  virtual int dispatchSetup(MediaPortsRecord* /*local*/, const MediaPortsRecord* /*remote*/) { return 0; }
  virtual int openStream(int type) = 0;
  virtual int closeStream() = 0;
  virtual bool isDataAlive() { return true; }

  BaseMediaSession* session() const { return session_; }

 private:
  BaseMediaSession* session_;
};
