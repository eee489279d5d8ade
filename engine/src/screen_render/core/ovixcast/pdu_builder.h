#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/ovixcast/pdu_header.h"
#include "core/ovixcast/prenda_pdu.h"

// Lays one outgoing PDU out in a single buffer: the header at 0, the body at 28.
class PduBuilder {
 public:
  enum Step { kNone, kHeader, kBody };

  // convert: wire order; otherwise the host records are copied as they are.
  // Answers 0 or the failing conversion's code, with *failed naming the step.
  template <typename Body>
  static int build(std::vector<char>* out, PduType type, int32_t result, const Body& body,
                   int (*encodeBody)(char*, size_t, const Body*), bool convert, Step* failed = nullptr) {
    PduHeader header{};
    PrendaPdu::initHeader(&header, static_cast<uint32_t>(type), result, sizeof(Body));
    return buildRaw(out, header, &body, sizeof(Body), encodeBody, convert, failed);
  }

  // A body of zeros, for answers that carry nothing.
  static int buildZeroBody(std::vector<char>* out, PduType type, int32_t result, uint32_t bodyLength) {
    PduHeader header{};
    PrendaPdu::initHeader(&header, static_cast<uint32_t>(type), result, bodyLength);
    out->assign(PduHeader::kSize + bodyLength, 0);
    return PrendaPdu::encodeHeader(out->data(), out->size(), &header);
  }

 private:
  template <typename Body>
  static int buildRaw(std::vector<char>* out, const PduHeader& header, const Body* body, size_t bodySize,
                      int (*encodeBody)(char*, size_t, const Body*), bool convert, Step* failed) {
    out->assign(PduHeader::kSize + bodySize, 0);
    Step step = kNone;
    int rc = 0;
    if (!convert) {
      std::memcpy(out->data(), &header, PduHeader::kSize);
      std::memcpy(out->data() + PduHeader::kSize, body, bodySize);
    } else if ((rc = PrendaPdu::encodeHeader(out->data(), out->size(), &header)) != 0) {
      step = kHeader;
    } else if ((rc = encodeBody(out->data() + PduHeader::kSize, bodySize, body)) != 0) {
      step = kBody;
    }
    if (failed) *failed = step;
    return rc;
  }
};
