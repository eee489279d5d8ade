/*
 * Picks the depacketiser class by codec; a new codec needs a case here, or Create returns null.
 */
#include "core/media/rtp/rtp_format.h"

#include "core/media/rtp/rtp_format_h264.h"
#include "core/media/rtp/rtp_format_h265.h"

RtpDepacketizer* RtpDepacketizer::Create(RtpVideoCodec codec) {
  switch (codec) {
    case kRtpVideoH264:
      return new RtpDepacketizerH264();
    case kRtpVideoH265:
      return new RtpDepacketizerH265();
    default:
      return nullptr;
  }
}
