/*
 * Turns a raw signalling text into a status, parsed root, name and sequence number, stopping at
 * the first check that fails.
 */
#include "core/ovixcast2/ovixcast2_received_text.h"

#include "core/ovixcast2/json_field.h"

namespace cm {

OvixCast2ReceivedText OvixCast2ReceivedText::parse(const std::string& text, bool seqRequired) {
  OvixCast2ReceivedText out;
  if (!parseJsonText(text, out.root, &out.errors)) {
    out.status = kNotJson;
    return out;
  }
  if (!out.root.isObject()) {
    out.status = kNotObject;
    return out;
  }
  // An array or object as "msg" cannot name a message.
  if (!readJsonText(out.root, "msg", out.name)) {
    out.status = kNoMsg;
    return out;
  }
  // "seq" is tried even when optional; with seqRequired false its absence still gives kOk.
  const bool hasSeq = readJsonInt(out.root, "seq", out.seq);
  out.status = hasSeq || !seqRequired ? kOk : kNoSeq;
  return out;
}

}  // namespace cm
