/*
 * Holds one event class per kind of host request, each owning copies of its arguments, so the
 * host's structs need only last until the constructor returns. The context is held by reference
 * and has to outlive every queued event. Building happens on the calling thread, while run() does
 * the work later.
 */
#pragma once
// The exports' requests, carried to the loop thread as posted events.
#include <string>

#include "common/comstruct/tavo_pair_info.h"
#include "framework/ovix_async_event.h"
#include "ovix_conn_server.h"

namespace ovix_conn {

class OvixConnServerContext;

class OvixConnCommandAsyncEvent : public OvixAsyncEvent {
 public:
  enum Type { kStartCast = 1, kEndCast = 2 };
  OvixConnCommandAsyncEvent(OvixConnServerContext& ctx, int sessionId, const OvixConnCastTarget& target,
                            int type)
      : ctx_(ctx), sessionId_(sessionId), target_(target), type_(type) {}
  void run() override;

 private:
  OvixConnServerContext& ctx_;
  int sessionId_;
  OvixConnCastTarget target_;
  // Compared with the Type values in run(); a value outside them makes the event do nothing.
  int type_;
};

class OvixConnAsyncResetReceiverNameEvent : public OvixAsyncEvent {
 public:
  OvixConnAsyncResetReceiverNameEvent(OvixConnServerContext& ctx, std::string name)
      : ctx_(ctx), name_(std::move(name)) {}
  void run() override;

 private:
  OvixConnServerContext& ctx_;
  std::string name_;
};

class OvixConnAsyncResetPairinfoEvent : public OvixAsyncEvent {
 public:
  OvixConnAsyncResetPairinfoEvent(OvixConnServerContext& ctx, const TavoPairInfo& info)
      : ctx_(ctx), info_(info) {}
  void run() override;

 private:
  OvixConnServerContext& ctx_;
  TavoPairInfo info_;
};

class OvixConnAsyncResetUpdatePackInfoEvent : public OvixAsyncEvent {
 public:
  OvixConnAsyncResetUpdatePackInfoEvent(OvixConnServerContext& ctx, const OvixConnUpdatePackInfo& info);
  void run() override;

 private:
  OvixConnServerContext& ctx_;
  // Text copies of the host's fields, taken in the constructor.
  std::string tavoFirmVer_;
  std::string tavoSoftVer_;
  std::string fileUrl_;
  std::string fileMd5_;
  int tavoModel_;
};

}  // namespace ovix_conn
