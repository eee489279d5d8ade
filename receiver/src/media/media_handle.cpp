/*
 * Release functions for the payloads a MediaHandle owns, each valid only for the one type it casts
 * to.
 */
#include "media/media_handle.h"

#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace ovix_receivers::media {

void release_av_packet(void* ptr) {
  auto* packet = static_cast<AVPacket*>(ptr);
  // Unreferences the buffers, frees the packet and nulls only the local pointer.
  av_packet_free(&packet);
}

void release_av_frame(void* ptr) {
  auto* frame = static_cast<AVFrame*>(ptr);
  av_frame_free(&frame);
}

void release_packet_data(void* ptr) {
  auto* record = static_cast<H_PACKET_DATA*>(ptr);
  // The bytes come from malloc and the record from new, so each needs its own way of freeing.
  std::free(record->data);
  delete record;
}

void release_frame_data(void* ptr) {
  auto* record = static_cast<H_FRAME_DATA*>(ptr);
  for (uint8_t* plane : record->data) {
    std::free(plane);  // free(nullptr) skips unused planes
  }
  delete record;
}

}  // namespace ovix_receivers::media
