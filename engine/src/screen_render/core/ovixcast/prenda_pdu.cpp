/*
 * Converts the first-generation records between host structs and wire bytes, with integers
 * big-endian and byte arrays copied unchanged. A record converter checks its pointers and the size
 * once, then chains a Writer or Reader over the members, using offsetof for each position, so the
 * struct layout is the wire layout. Nested records go through rec, which runs the inner record's
 * converter on the rest of the buffer. The first failure is kept, skips the remaining members and
 * becomes the result. Nothing is kept between calls, and the two peek functions read a single
 * header field without decoding the rest.
 */
#include "core/ovixcast/prenda_pdu.h"

#include <ace/Log_Msg.h>

#include <cstring>

#include "common/logger.h"
#include "core/media/base/byte_io.h"

namespace {

// Shifting the value rather than copying its memory gives the same bytes on any host: 0x15001 is
// written as 00 01 50 01.
int putU32(char* buf, size_t size, uint32_t v) {
  if (!buf) return PrendaPdu::kNullBuffer;
  if (size < 4) return PrendaPdu::kTooShort;
  buf[0] = static_cast<char>(v >> 24);
  buf[1] = static_cast<char>(v >> 16);
  buf[2] = static_cast<char>(v >> 8);
  buf[3] = static_cast<char>(v);
  return 0;
}

// On failure *v keeps its old value; the peek functions rely on that and preset it to 0.
int getU32(const char* buf, size_t size, uint32_t* v) {
  if (!buf) return PrendaPdu::kNullBuffer;
  if (size < 4) return PrendaPdu::kTooShort;
  const auto* p = reinterpret_cast<const unsigned char*>(buf);
  *v = ReadBigEndian32(p);
  return 0;
}

// The high byte goes first, so the header version 1 is written as 00 01.
int putU16(char* buf, size_t size, uint16_t v) {
  if (!buf) return PrendaPdu::kNullBuffer;
  if (size < 2) return PrendaPdu::kTooShort;
  buf[0] = static_cast<char>(v >> 8);
  buf[1] = static_cast<char>(v);
  return 0;
}

// As with getU32, *v is written only after both checks have passed.
int getU16(const char* buf, size_t size, uint16_t* v) {
  if (!buf) return PrendaPdu::kNullBuffer;
  if (size < 2) return PrendaPdu::kTooShort;
  const auto* p = reinterpret_cast<const unsigned char*>(buf);
  *v = ReadBigEndian16(p);
  return 0;
}

// Writes the members of one record in order, each into the bytes from its offset
// on; the first failing member stops the rest.
class Writer {
 public:
  // The buffer is borrowed and must outlive the chain. Callers check the size of the whole record
  // first, which keeps every offset inside the buffer.
  Writer(char* buf, size_t size) : buf_(buf), size_(size) {}
  Writer& u32(size_t off, uint32_t v) {
    // The subtraction is unsigned, so an offset beyond size_ would wrap to a huge remainder and
    // pass the length check. For a 28-byte header, offset 24 leaves exactly the 4 bytes that
    // bodyLength needs.
    if (rc_ == 0) rc_ = putU32(buf_ + off, size_ - off, v);
    return *this;
  }
  // The cast keeps the bit pattern, so -14 travels as FF FF FF F2.
  Writer& i32(size_t off, int32_t v) { return u32(off, static_cast<uint32_t>(v)); }
  Writer& u16(size_t off, uint16_t v) {
    if (rc_ == 0) rc_ = putU16(buf_ + off, size_ - off, v);
    return *this;
  }
  Writer& bytes(size_t off, const void* src, size_t n) {
    if (rc_ == 0) {
      // Compared as remaining space against n, because off + n could overflow where this cannot
      // once off is in range.
      if (size_ - off < n) {
        rc_ = PrendaPdu::kTooShort;
      } else {
        std::memcpy(buf_ + off, src, n);
      }
    }
    return *this;
  }
  template <typename R>
  Writer& rec(size_t off, int (*encode)(char*, size_t, const R*), const R& r) {
    // The inner converter gets all the remaining bytes, not just its own share, and checks for
    // itself that they suffice. R is deduced from both the function and the record, so a converter
    // paired with the wrong record type does not compile.
    if (rc_ == 0) rc_ = encode(buf_ + off, size_ - off, &r);
    return *this;
  }
  int result() const { return rc_; }

 private:
  char* buf_;
  size_t size_;
  int rc_ = 0;
};

// The mirror of Writer.
class Reader {
 public:
  // Members are stored as they are read, so a failure part way leaves the earlier ones overwritten
  // and the later ones untouched. A record is complete only when result() is 0.
  Reader(const char* buf, size_t size) : buf_(buf), size_(size) {}
  Reader& u32(size_t off, uint32_t* v) {
    if (rc_ == 0) rc_ = getU32(buf_ + off, size_ - off, v);
    return *this;
  }
  Reader& i32(size_t off, int32_t* v) {
    // Read through an unsigned temporary, so *v changes only on success. FF FF FF F7 comes out as
    // -9, the value that selects the text shape of a login answer.
    uint32_t u = 0;
    if (rc_ == 0) rc_ = getU32(buf_ + off, size_ - off, &u);
    if (rc_ == 0) *v = static_cast<int32_t>(u);
    return *this;
  }
  Reader& u16(size_t off, uint16_t* v) {
    if (rc_ == 0) rc_ = getU16(buf_ + off, size_ - off, v);
    return *this;
  }
  Reader& bytes(size_t off, void* dst, size_t n) {
    if (rc_ == 0) {
      if (size_ - off < n) {
        rc_ = PrendaPdu::kTooShort;
      } else {
        // Copies exactly n bytes and adds no terminator, so a text that fills its field arrives
        // without one.
        std::memcpy(dst, buf_ + off, n);
      }
    }
    return *this;
  }
  template <typename R>
  Reader& rec(size_t off, int (*decode)(const char*, size_t, R*), R* r) {
    // The inner result lands in rc_, so a failure inside a nested record also stops the outer one.
    if (rc_ == 0) rc_ = decode(buf_ + off, size_ - off, r);
    return *this;
  }
  int result() const { return rc_; }

 private:
  const char* buf_;
  size_t size_;
  int rc_ = 0;
};

// The checks every record converter makes before touching either side.
template <typename B, typename R>
int checkArgs(B* buf, size_t size, R* record, size_t needed) {
  // Pointers are tested before the size, so a null buffer of size 0 answers kNullBuffer. A larger
  // buffer than needed is accepted and its extra bytes are ignored.
  if (!buf || !record) return PrendaPdu::kNullBuffer;
  if (size < needed) return PrendaPdu::kTooShort;
  return 0;
}

// Shared by connect, modify and update requests. The call id takes bytes 0 to 7 and the media
// description the 1164 bytes from 8 on, 1172 in all.
int encodeCallMedia(char* buf, size_t size, const CallMediaBody* b) {
  if (int rc = checkArgs(buf, size, b, sizeof(CallMediaBody))) return rc;
  return Writer(buf, size)
      .rec(offsetof(CallMediaBody, callId), &PrendaPdu::encodeCallID, b->callId)
      .rec(offsetof(CallMediaBody, media), &PrendaPdu::encodeMediaDesp, b->media)
      .result();
}

// Takes the two parts from the offsets encodeCallMedia uses; a new member has to be added to both.
int decodeCallMedia(const char* buf, size_t size, CallMediaBody* b) {
  if (int rc = checkArgs(buf, size, b, sizeof(CallMediaBody))) return rc;
  return Reader(buf, size)
      .rec(offsetof(CallMediaBody, callId), &PrendaPdu::decodeCallID, &b->callId)
      .rec(offsetof(CallMediaBody, media), &PrendaPdu::decodeMediaDesp, &b->media)
      .result();
}

// The call id is the only member and sits at offset 0, so the buffer is passed on without a
// Writer.
int encodeCallOnly(char* buf, size_t size, const CallOnlyBody* b) {
  if (int rc = checkArgs(buf, size, b, sizeof(CallOnlyBody))) return rc;
  return PrendaPdu::encodeCallID(buf, size, &b->callId);
}

int decodeCallOnly(const char* buf, size_t size, CallOnlyBody* b) {
  if (int rc = checkArgs(buf, size, b, sizeof(CallOnlyBody))) return rc;
  return PrendaPdu::decodeCallID(buf, size, &b->callId);
}

}  // namespace

// Fills the header in host order; encodeHeader makes the wire form. bodyLength leaves out the
// header itself: a set-up request announces 1908 and occupies 1936 bytes. The memset also zeroes
// reserved1 and reserved2, which are not assigned below.
void PrendaPdu::initHeader(PduHeader* header, uint32_t type, int32_t result, uint32_t bodyLength) {
  std::memset(header, 0, sizeof(*header));
  header->version = 1;
  header->reserved = 0;
  header->type = type;
  header->attr = 3;
  header->result = result;
  header->bodyLength = bodyLength;
}

// Touches only the first 28 bytes, so PduBuilder can pass the whole PDU buffer and then place the
// body behind the header.
int PrendaPdu::encodeHeader(char* buf, size_t size, const PduHeader* h) {
  if (int rc = checkArgs(buf, size, h, sizeof(PduHeader))) return rc;
  return Writer(buf, size)
      .u16(offsetof(PduHeader, version), h->version)
      .u16(offsetof(PduHeader, reserved), h->reserved)
      .u32(offsetof(PduHeader, type), h->type)
      .u32(offsetof(PduHeader, attr), h->attr)
      .u32(offsetof(PduHeader, reserved1), h->reserved1)
      .u32(offsetof(PduHeader, reserved2), h->reserved2)
      .i32(offsetof(PduHeader, result), h->result)
      .u32(offsetof(PduHeader, bodyLength), h->bodyLength)
      .result();
}

// Unpacks without judging: an unknown type or a large bodyLength still answers 0, and the caller
// decides what to accept.
int PrendaPdu::decodeHeader(const char* buf, size_t size, PduHeader* h) {
  if (int rc = checkArgs(buf, size, h, sizeof(PduHeader))) return rc;
  return Reader(buf, size)
      .u16(offsetof(PduHeader, version), &h->version)
      .u16(offsetof(PduHeader, reserved), &h->reserved)
      .u32(offsetof(PduHeader, type), &h->type)
      .u32(offsetof(PduHeader, attr), &h->attr)
      .u32(offsetof(PduHeader, reserved1), &h->reserved1)
      .u32(offsetof(PduHeader, reserved2), &h->reserved2)
      .i32(offsetof(PduHeader, result), &h->result)
      .u32(offsetof(PduHeader, bodyLength), &h->bodyLength)
      .result();
}

// Also runs for the call id nested in set-up and media bodies, so each of those messages leaves
// this trace too. The casts serve the %d format only: a uid above 0x7FFFFFFF shows as negative in
// the log but is written unchanged.
int PrendaPdu::encodeCallID(char* buf, size_t size, const CallID* c) {
  if (int rc = checkArgs(buf, size, c, sizeof(CallID))) return rc;
  LOG_D("encode call:[%d:%d]", static_cast<int>(c->uid), static_cast<int>(c->callNo));
  ACE_DEBUG(
      (LM_DEBUG, ACE_TEXT("--encode call:[%d:%d]\n"), static_cast<int>(c->uid), static_cast<int>(c->callNo)));
  return Writer(buf, size)
      .u32(offsetof(CallID, uid), c->uid)
      .u32(offsetof(CallID, callNo), c->callNo)
      .result();
}

int PrendaPdu::decodeCallID(const char* buf, size_t size, CallID* c) {
  if (int rc = checkArgs(buf, size, c, sizeof(CallID))) return rc;
  // The result is held back so that the log lines below can show the decoded values. The size
  // check above has already covered both words.
  int rc = Reader(buf, size)
               .u32(offsetof(CallID, uid), &c->uid)
               .u32(offsetof(CallID, callNo), &c->callNo)
               .result();
  LOG_D("decode call:[%d:%d]", static_cast<int>(c->uid), static_cast<int>(c->callNo));
  ACE_DEBUG(
      (LM_DEBUG, ACE_TEXT("--decode call:[%d:%d]\n"), static_cast<int>(c->uid), static_cast<int>(c->callNo)));
  return rc;
}

// All seven members are 32-bit words. A codecType of 0 is written like any other value, although
// dumpMediaDesp treats it as no audio.
int PrendaPdu::encodeAudioDesp(char* buf, size_t size, const AudioDesp* d) {
  if (int rc = checkArgs(buf, size, d, sizeof(AudioDesp))) return rc;
  return Writer(buf, size)
      .u32(offsetof(AudioDesp, codecType), d->codecType)
      .u32(offsetof(AudioDesp, streamDir), d->streamDir)
      .u32(offsetof(AudioDesp, payloadType), d->payloadType)
      .u32(offsetof(AudioDesp, bitRate), d->bitRate)
      .u32(offsetof(AudioDesp, sampleRate), d->sampleRate)
      .u32(offsetof(AudioDesp, channels), d->channels)
      .u32(offsetof(AudioDesp, bitdepth), d->bitdepth)
      .result();
}

// Values are stored as received, with no check that the codec or sample rate is a known one.
int PrendaPdu::decodeAudioDesp(const char* buf, size_t size, AudioDesp* d) {
  if (int rc = checkArgs(buf, size, d, sizeof(AudioDesp))) return rc;
  return Reader(buf, size)
      .u32(offsetof(AudioDesp, codecType), &d->codecType)
      .u32(offsetof(AudioDesp, streamDir), &d->streamDir)
      .u32(offsetof(AudioDesp, payloadType), &d->payloadType)
      .u32(offsetof(AudioDesp, bitRate), &d->bitRate)
      .u32(offsetof(AudioDesp, sampleRate), &d->sampleRate)
      .u32(offsetof(AudioDesp, channels), &d->channels)
      .u32(offsetof(AudioDesp, bitdepth), &d->bitdepth)
      .result();
}

// Width and height keep all 32 bits, so the 0xFFFFFFFF that modifyChannel compares against
// survives the trip.
int PrendaPdu::encodeVideoDesp(char* buf, size_t size, const VideoDesp* d) {
  if (int rc = checkArgs(buf, size, d, sizeof(VideoDesp))) return rc;
  return Writer(buf, size)
      .u32(offsetof(VideoDesp, codecType), d->codecType)
      .u32(offsetof(VideoDesp, streamDir), d->streamDir)
      .u32(offsetof(VideoDesp, payloadType), d->payloadType)
      .u32(offsetof(VideoDesp, width), d->width)
      .u32(offsetof(VideoDesp, height), d->height)
      .u32(offsetof(VideoDesp, frameRate), d->frameRate)
      .u32(offsetof(VideoDesp, bitRate), d->bitRate)
      .result();
}

// Mirrors encodeVideoDesp member by member; a size of 0 or 0xFFFFFFFF is passed on and not treated
// as an error.
int PrendaPdu::decodeVideoDesp(const char* buf, size_t size, VideoDesp* d) {
  if (int rc = checkArgs(buf, size, d, sizeof(VideoDesp))) return rc;
  return Reader(buf, size)
      .u32(offsetof(VideoDesp, codecType), &d->codecType)
      .u32(offsetof(VideoDesp, streamDir), &d->streamDir)
      .u32(offsetof(VideoDesp, payloadType), &d->payloadType)
      .u32(offsetof(VideoDesp, width), &d->width)
      .u32(offsetof(VideoDesp, height), &d->height)
      .u32(offsetof(VideoDesp, frameRate), &d->frameRate)
      .u32(offsetof(VideoDesp, bitRate), &d->bitRate)
      .result();
}

// The port takes a full 32-bit word here, unlike the 16-bit header fields, so writing it with u16
// would leave half of its bytes unset.
int PrendaPdu::encodeIpInfo(char* buf, size_t size, const IpInfo* i) {
  if (int rc = checkArgs(buf, size, i, sizeof(IpInfo))) return rc;
  return Writer(buf, size)
      .u32(offsetof(IpInfo, word0), i->word0)
      .u32(offsetof(IpInfo, ip), i->ip)
      .u32(offsetof(IpInfo, port), i->port)
      .u32(offsetof(IpInfo, word3), i->word3)
      .result();
}

// word0 and word3 are carried through as well, so decoding and encoding again gives the same
// bytes.
int PrendaPdu::decodeIpInfo(const char* buf, size_t size, IpInfo* i) {
  if (int rc = checkArgs(buf, size, i, sizeof(IpInfo))) return rc;
  return Reader(buf, size)
      .u32(offsetof(IpInfo, word0), &i->word0)
      .u32(offsetof(IpInfo, ip), &i->ip)
      .u32(offsetof(IpInfo, port), &i->port)
      .u32(offsetof(IpInfo, word3), &i->word3)
      .result();
}

// Audio comes before video, each description followed by its address record. extData and tail are
// copied as raw bytes, so a multi-byte number stored inside them gets no byte-order conversion
// here.
int PrendaPdu::encodeMediaDesp(char* buf, size_t size, const MediaDesp* m) {
  if (int rc = checkArgs(buf, size, m, sizeof(MediaDesp))) return rc;
  return Writer(buf, size)
      .u32(offsetof(MediaDesp, type), m->type)
      .rec(offsetof(MediaDesp, audioDesp), &encodeAudioDesp, m->audioDesp)
      .rec(offsetof(MediaDesp, audioIp), &encodeIpInfo, m->audioIp)
      .rec(offsetof(MediaDesp, videoDesp), &encodeVideoDesp, m->videoDesp)
      .rec(offsetof(MediaDesp, videoIp), &encodeIpInfo, m->videoIp)
      .bytes(offsetof(MediaDesp, extData), m->extData, sizeof(m->extData))
      .bytes(offsetof(MediaDesp, tail), m->tail, sizeof(m->tail))
      .result();
}

// extData and tail are copied whole whatever the type is, so reading them according to the type is
// left to the user of the record.
int PrendaPdu::decodeMediaDesp(const char* buf, size_t size, MediaDesp* m) {
  if (int rc = checkArgs(buf, size, m, sizeof(MediaDesp))) return rc;
  return Reader(buf, size)
      .u32(offsetof(MediaDesp, type), &m->type)
      .rec(offsetof(MediaDesp, audioDesp), &decodeAudioDesp, &m->audioDesp)
      .rec(offsetof(MediaDesp, audioIp), &decodeIpInfo, &m->audioIp)
      .rec(offsetof(MediaDesp, videoDesp), &decodeVideoDesp, &m->videoDesp)
      .rec(offsetof(MediaDesp, videoIp), &decodeIpInfo, &m->videoIp)
      .bytes(offsetof(MediaDesp, extData), m->extData, sizeof(m->extData))
      .bytes(offsetof(MediaDesp, tail), m->tail, sizeof(m->tail))
      .result();
}

// deviceType is the only number and the only member that is converted. The arrays go out at full
// length, including whatever follows a terminator, so the caller should clear the record before
// filling it.
int PrendaPdu::encodeUserInfo(char* buf, size_t size, const UserInfo* u) {
  if (int rc = checkArgs(buf, size, u, sizeof(UserInfo))) return rc;
  return Writer(buf, size)
      .bytes(offsetof(UserInfo, ueHostInfo), u->ueHostInfo, sizeof(u->ueHostInfo))
      .bytes(offsetof(UserInfo, IpAddr), u->IpAddr, sizeof(u->IpAddr))
      .bytes(offsetof(UserInfo, macAddr), u->macAddr, sizeof(u->macAddr))
      .u32(offsetof(UserInfo, deviceType), u->deviceType)
      .bytes(offsetof(UserInfo, osVersion), u->osVersion, sizeof(u->osVersion))
      .bytes(offsetof(UserInfo, softVersion), u->softVersion, sizeof(u->softVersion))
      .result();
}

// The arrays may arrive without a terminator, so their readers must stop at the field size.
int PrendaPdu::decodeUserInfo(const char* buf, size_t size, UserInfo* u) {
  if (int rc = checkArgs(buf, size, u, sizeof(UserInfo))) return rc;
  return Reader(buf, size)
      .bytes(offsetof(UserInfo, ueHostInfo), u->ueHostInfo, sizeof(u->ueHostInfo))
      .bytes(offsetof(UserInfo, IpAddr), u->IpAddr, sizeof(u->IpAddr))
      .bytes(offsetof(UserInfo, macAddr), u->macAddr, sizeof(u->macAddr))
      .u32(offsetof(UserInfo, deviceType), &u->deviceType)
      .bytes(offsetof(UserInfo, osVersion), u->osVersion, sizeof(u->osVersion))
      .bytes(offsetof(UserInfo, softVersion), u->softVersion, sizeof(u->softVersion))
      .result();
}

// Both fields are plain bytes, 256 for user and 128 for auth, so no byte order is involved.
int PrendaPdu::encodeLoginRqst(char* buf, size_t size, const LoginRqst* r) {
  if (int rc = checkArgs(buf, size, r, sizeof(LoginRqst))) return rc;
  return Writer(buf, size)
      .bytes(offsetof(LoginRqst, user), r->user, sizeof(r->user))
      .bytes(offsetof(LoginRqst, auth), r->auth, sizeof(r->auth))
      .result();
}

// The two texts are not terminated here; a user name of 256 characters fills its field completely.
int PrendaPdu::decodeLoginRqst(const char* buf, size_t size, LoginRqst* r) {
  if (int rc = checkArgs(buf, size, r, sizeof(LoginRqst))) return rc;
  return Reader(buf, size)
      .bytes(offsetof(LoginRqst, user), r->user, sizeof(r->user))
      .bytes(offsetof(LoginRqst, auth), r->auth, sizeof(r->auth))
      .result();
}

// result decides which union shape is written. With -9, the 128 text bytes follow at offset 4;
// with any other result, attr goes to 4, uid to 8 and zeros fill bytes 12 to 131. Both shapes come
// to 132 bytes.
int PrendaPdu::encodeLoginResp(char* buf, size_t size, const LoginResp* r) {
  if (int rc = checkArgs(buf, size, r, sizeof(LoginResp))) return rc;
  constexpr size_t kShapeOffset = offsetof(LoginResp, text);
  Writer w(buf, size);
  w.i32(offsetof(LoginResp, result), r->result);
  if (r->result == LoginResp::kResultText) {
    w.bytes(kShapeOffset, r->text, sizeof(r->text));
  } else {
    // The zeros come from a constant and not from the record, so bytes left in the union by an
    // earlier text are not sent.
    static const uint8_t kZero[sizeof(r->info.zero)] = {};
    w.u32(kShapeOffset, r->info.attr)
        .u32(kShapeOffset + 4, r->info.uid)
        .bytes(kShapeOffset + 8, kZero, sizeof(kZero));
  }
  return w.result();
}

// The shape is known only once result has been read, so this cannot be one chain like the other
// decoders.
int PrendaPdu::decodeLoginResp(const char* buf, size_t size, LoginResp* r) {
  if (int rc = checkArgs(buf, size, r, sizeof(LoginResp))) return rc;
  constexpr size_t kShapeOffset = offsetof(LoginResp, text);
  Reader rd(buf, size);
  rd.i32(offsetof(LoginResp, result), &r->result);
  // Without this return, the branch below would choose by a result that was never read.
  if (rd.result() != 0) return rd.result();
  if (r->result == LoginResp::kResultText) {
    rd.bytes(kShapeOffset, r->text, sizeof(r->text));
  } else {
    rd.u32(kShapeOffset, &r->info.attr).u32(kShapeOffset + 4, &r->info.uid);
    // The filler is cleared rather than copied, so the record holds zeros whatever the sender put
    // there.
    std::memset(r->info.zero, 0, sizeof(r->info.zero));
  }
  return rd.result();
}

// The largest body: call id at 0, the two extra fields at 8 and 136, media at 264 and user info at
// 1428, ending at 1908. kLargestPduBody is derived from this record, so enlarging it raises that
// limit as well.
int PrendaPdu::encodeSetupCallRqst(char* buf, size_t size, const SetupCallRqst* r) {
  if (int rc = checkArgs(buf, size, r, sizeof(SetupCallRqst))) return rc;
  return Writer(buf, size)
      .rec(offsetof(SetupCallRqst, callId), &encodeCallID, r->callId)
      .bytes(offsetof(SetupCallRqst, extra1), r->extra1, sizeof(r->extra1))
      .bytes(offsetof(SetupCallRqst, extra2), r->extra2, sizeof(r->extra2))
      .rec(offsetof(SetupCallRqst, media), &encodeMediaDesp, r->media)
      .rec(offsetof(SetupCallRqst, userInfo), &encodeUserInfo, r->userInfo)
      .result();
}

// A failure in the nested media description also skips the user info, because both share one
// Reader.
int PrendaPdu::decodeSetupCallRqst(const char* buf, size_t size, SetupCallRqst* r) {
  if (int rc = checkArgs(buf, size, r, sizeof(SetupCallRqst))) return rc;
  return Reader(buf, size)
      .rec(offsetof(SetupCallRqst, callId), &decodeCallID, &r->callId)
      .bytes(offsetof(SetupCallRqst, extra1), r->extra1, sizeof(r->extra1))
      .bytes(offsetof(SetupCallRqst, extra2), r->extra2, sizeof(r->extra2))
      .rec(offsetof(SetupCallRqst, media), &decodeMediaDesp, &r->media)
      .rec(offsetof(SetupCallRqst, userInfo), &decodeUserInfo, &r->userInfo)
      .result();
}

// result sits between the call id and the media, at offset 8, and is written as signed so that
// negative codes survive. Media starts at 12 and ends at 1176.
int PrendaPdu::encodeSetupCallResp(char* buf, size_t size, const SetupCallResp* r) {
  if (int rc = checkArgs(buf, size, r, sizeof(SetupCallResp))) return rc;
  return Writer(buf, size)
      .rec(offsetof(SetupCallResp, callId), &encodeCallID, r->callId)
      .i32(offsetof(SetupCallResp, result), r->result)
      .rec(offsetof(SetupCallResp, media), &encodeMediaDesp, r->media)
      .result();
}

// A 0 from here means only that the bytes were unpacked; the peer's own answer is in r->result.
int PrendaPdu::decodeSetupCallResp(const char* buf, size_t size, SetupCallResp* r) {
  if (int rc = checkArgs(buf, size, r, sizeof(SetupCallResp))) return rc;
  return Reader(buf, size)
      .rec(offsetof(SetupCallResp, callId), &decodeCallID, &r->callId)
      .i32(offsetof(SetupCallResp, result), &r->result)
      .rec(offsetof(SetupCallResp, media), &decodeMediaDesp, &r->media)
      .result();
}

// The request names from here on are aliases of two body types, so the compiler does not notice
// when, say, the modify and update converters are swapped. Only the type in the header tells such
// messages apart.
int PrendaPdu::encodeConnectCallRqst(char* buf, size_t size, const ConnectCallRqst* r) {
  return encodeCallMedia(buf, size, r);
}
int PrendaPdu::decodeConnectCallRqst(const char* buf, size_t size, ConnectCallRqst* r) {
  return decodeCallMedia(buf, size, r);
}
int PrendaPdu::encodeModifyCallRqst(char* buf, size_t size, const ModifyCallRqst* r) {
  return encodeCallMedia(buf, size, r);
}
int PrendaPdu::decodeModifyCallRqst(const char* buf, size_t size, ModifyCallRqst* r) {
  return decodeCallMedia(buf, size, r);
}
int PrendaPdu::encodeUpdateCallRqst(char* buf, size_t size, const UpdateCallRqst* r) {
  return encodeCallMedia(buf, size, r);
}
int PrendaPdu::decodeUpdateCallRqst(const char* buf, size_t size, UpdateCallRqst* r) {
  return decodeCallMedia(buf, size, r);
}
// Hang-up, key-frame and heartbeat bodies are the 8-byte call id alone.
int PrendaPdu::encodeHangupCallRqst(char* buf, size_t size, const HangupCallRqst* r) {
  return encodeCallOnly(buf, size, r);
}
int PrendaPdu::decodeHangupCallRqst(const char* buf, size_t size, HangupCallRqst* r) {
  return decodeCallOnly(buf, size, r);
}
int PrendaPdu::encodeIFrameRqst(char* buf, size_t size, const IFrameRqst* r) {
  return encodeCallOnly(buf, size, r);
}
int PrendaPdu::decodeIFrameRqst(const char* buf, size_t size, IFrameRqst* r) {
  return decodeCallOnly(buf, size, r);
}
int PrendaPdu::decodeHeartbeatRqst(const char* buf, size_t size, HeartbeatRqst* r) {
  return decodeCallOnly(buf, size, r);
}

// Matches four even codes of the 0x13000 range. The answers in PduType, such as LoginResp with
// 0x15002, are not among them.
bool PrendaPdu::isType13Response(uint32_t type) {
  return type == 0x13002 || type == 0x13004 || type == 0x13006 || type == 0x13008;
}

// Reads bytes 4 to 7 in wire order, so at least 8 bytes must be there; the 4 passed on is a
// constant, not the real length. pdu must not be null, since the offset is added before getU32
// tests the pointer.
uint32_t PrendaPdu::peekType(const char* pdu) {
  uint32_t v = 0;
  getU32(pdu + PduHeader::kTypeOffset, 4, &v);
  return v;
}

// Reads bytes 24 to 27, so the full 28-byte header must have arrived. 00 00 07 74 gives 1908, and
// with the header the whole PDU is 1936 bytes long.
uint32_t PrendaPdu::peekBodyLength(const char* pdu) {
  uint32_t v = 0;
  getU32(pdu + PduHeader::kBodyLengthOffset, 4, &v);
  return v;
}
