// The call registry's first-generation side: the sessions' call events, the media path's
// reports about first-generation channels, and hanging up calls by client type.
#include <string>
#include <vector>

#include "common/logger.h"
#include "core/ovixcast/call_leg.h"
#include "core/ovixcast/call_manager.h"
#include "core/ovixcast/channel_id_allocator.h"
#include "core/ovixcast/mp_agent.h"
#include "core/ovixcast/prenda_pdu.h"
#include "core/ovixcast/server_session.h"

namespace cm {

namespace {

// Selects the allocator's 1 ... 1,000,000 range, which has to agree with the bounds isMine()
// tests.
constexpr int kCallRange = 0;
constexpr int kTableFullCode = -15;
// The media path's set-up code for a full session table.
constexpr int kMediaPathTableFull = 4;
constexpr int kLiveClientType = 4;
constexpr int kOrdinaryClientType = 1;
// A modify notice with a shorter body cannot hold 4 bytes and a whole MediaDesp, so
// onModifyChannel drops it before reading its channel id or media.
constexpr uint32_t kModifyNoticeMinBody = 4 + sizeof(MediaDesp);

// A CallID is logged as "[uid:callNo]".
int uidOf(const std::shared_ptr<Call>& call) { return static_cast<int>(call->getCallId()->uid); }
int callNoOf(const std::shared_ptr<Call>& call) { return static_cast<int>(call->getCallId()->callNo); }

}  // namespace

// Asks the media path as well as the call table, so an id is passed over while either still uses
// it. The result is -1 when the whole range is taken, which onNewCall has to handle.
int32_t CallManager::newCallChannelId() {
  return ids_->next(kCallRange, [this](int id) {
    return m_callMap.count(static_cast<uint32_t>(id)) != 0 || m_mpAgent->isChannelIdInUse(id);
  });
}

// Null when no call is filed under the id, so each caller has to test the result.
std::shared_ptr<Call> CallManager::findCall(uint32_t channelId) const {
  auto it = m_callMap.find(channelId);
  return it == m_callMap.end() ? nullptr : it->second;
}

// Tests the number only, with both ends included: 1 and 1000000 are ours, 0 and 1000001 are not.
// True does not mean that a call with this id exists.
bool CallManager::isMine(uint32_t channelId) {
  return channelId >= kFirstCallChannelId && channelId <= kLastCallChannelId;
}

// Gives the call an id, has the media path set up its channel and files the call only when that
// returns 0. The sender is answered inside onSetupChannelResult, while the caller gets the set-up
// code unmapped: for code 4 this returns 4, but the sender hears -15.
int CallManager::onNewCall(std::shared_ptr<Call> call, MediaDesp* media, UserInfo* userInfo) {
  if (!call || media == nullptr || userInfo == nullptr) {
    LOG_E("new call without leg or records");
    if (call) call->reject(kRejectCode);
    return kRejectCode;
  }
  const int32_t channelId = newCallChannelId();
  // The sender's texts need not end inside their fields.
  LOG_I(
      "New call in [%d:%d], channel id=%d ueHostInfo:%s IpAddr:%s macAddr:%s deviceType:%d osVersion:%s "
      "softVersion:%s.",
      uidOf(call), callNoOf(call), channelId, PrendaPdu::text(userInfo->ueHostInfo).c_str(),
      PrendaPdu::text(userInfo->IpAddr).c_str(), PrendaPdu::text(userInfo->macAddr).c_str(),
      static_cast<int>(userInfo->deviceType), PrendaPdu::text(userInfo->osVersion).c_str(),
      PrendaPdu::text(userInfo->softVersion).c_str());
  // An exhausted range yields -1, stored here as 0. No call is filed under 0, so the clean-up in
  // onCallEnd finds no entry for it.
  call->setChannelId(channelId < 0 ? 0 : static_cast<uint32_t>(channelId));
  MediaDesp local{};
  // Without an id the media path is not asked at all; the refusal then takes the same route as a
  // failed set-up.
  const int result = channelId < 0 ? kRejectCode : m_mpAgent->setupChannel(call, media, &local, userInfo);
  onSetupChannelResult(result, &local, call);
  if (result != 0) {
    LOG_E("setupChannel failed channel ID:%d", channelId);
    return result;
  }
  if (m_callMap.count(static_cast<uint32_t>(channelId)) != 0) LOG_W("duplicated channel ID in new call!");
  m_callMap[static_cast<uint32_t>(channelId)] = call;
  return 0;
}

// Zero accepts the call with the local media. Any other result rejects it first and then ends it
// through onCallEnd, which also releases its media channel. The sender hears a timeout unchanged,
// a full session table as -15 and other failures as -14, whereas onCallEnd gets the original code
// for its log.
void CallManager::onSetupChannelResult(int result, const MediaDesp* local,
                                       const std::shared_ptr<Call>& call) {
  if (result == kTimedOut) {
    call->reject(kTimedOut);
    onCallEnd(call, kTimedOut);
  } else if (result == 0) {
    call->accept(local);
  } else {
    call->reject(result == kMediaPathTableFull ? kTableFullCode : kRejectCode);
    onCallEnd(call, result);
  }
}

// Only starts the opening; a timeout reported for it is dealt with in onOpenChannelResp.
void CallManager::onConnectCall(std::shared_ptr<Call> call, MediaDesp* media) {
  if (!call) return;
  LOG_I("Connect call [%d:%d].", uidOf(call), callNoOf(call));
  m_mpAgent->openChannel(call, media);
}

// Common end of a call, whether refused, timed out or hung up. The channel is destroyed even for a
// call that was never filed, and a repeated end finds no table entry to erase. It sends the sender
// nothing, so callers reject or hang up beforehand.
void CallManager::onCallEnd(std::shared_ptr<Call> call, int reason) {
  if (!call) return;
  LOG_I("Call [%d:%d] end for reason: %ld.", uidOf(call), callNoOf(call), static_cast<long>(reason));
  m_mpAgent->destroyCallChannel(call);
  auto it = m_callMap.find(call->getChannelId());
  // A refused call never entered the table; its id may not name someone else's call.
  if (it != m_callMap.end() && it->second == call) m_callMap.erase(it);
}

void CallManager::onCallUpdate(std::shared_ptr<Call> call, MediaDesp* media) {
  if (!call) return;
  LOG_I("Call [%d:%d] update.", uidOf(call), callNoOf(call));
  m_mpAgent->modifyChannel(call, media);
}

void CallManager::onIFrameRequest(std::shared_ptr<Call>) {}

void CallManager::onSetupChannelResp(const MediaPathReport* report, std::shared_ptr<Call> call) {
  if (report == nullptr || !call) return;
  const int code = report->header.result;
  LOG_I("Setup channel %d resp code %d.", static_cast<int>(call->getChannelId()), code);
  const MediaDesp media = report->setupMedia();
  // By now the call may already be filed; a failure code then takes it out of the table again
  // through onCallEnd.
  onSetupChannelResult(code, &media, call);
}

void CallManager::onOpenChannelResp(const MediaPathReport* report, std::shared_ptr<Call> call) {
  if (report == nullptr || !call) return;
  const int code = report->header.result;
  LOG_I("Open channel %d resp code %d.", static_cast<int>(call->getChannelId()), code);
  // Only a timeout ends the call here; after any other code it stays in the table.
  if (code != kTimedOut) return;
  call->reject(kTimedOut);
  LOG_W("Open channel %d timeout.", static_cast<int>(call->getChannelId()));
  onCallEnd(call, kRejectCode);
}

// A timeout hangs up and ends the call. Other codes, zero or not, are passed on to the sender with
// the reported media, but only for calls of the ordinary client type.
void CallManager::onModifyChannelResp(const MediaPathReport* report, std::shared_ptr<Call> call) {
  if (report == nullptr || !call) return;
  const int code = report->header.result;
  LOG_I("Modify channel %d resp code %d.", static_cast<int>(call->getChannelId()), code);
  if (code == kTimedOut) {
    LOG_W("modify channel %d timeout.", static_cast<int>(call->getChannelId()));
    call->hangup();
    onCallEnd(call, -1);
    return;
  }
  if (call->getClientType() != kOrdinaryClientType) return;
  // sendUpdateCall is reached through this concrete leg type, so a call with another kind of leg
  // gets no answer.
  if (auto* leg = dynamic_cast<CallLeg<ServerSession>*>(call.get())) {
    const MediaDesp media = report->modifyMedia();
    leg->sendUpdateCall(code, &media);
  }
}

void CallManager::onDestroyChannelResp(const MediaPathReport* report, std::shared_ptr<Call> call) {
  if (report == nullptr || !call) return;
  LOG_I("Destroy channel %d resp code %d.", static_cast<int>(call->getChannelId()), report->header.result);
}

void CallManager::onRequestIFream(const MediaPathReport* report) {
  if (report == nullptr) return;
  const uint32_t channelId = report->channelId();
  LOG_I("CallManager::onRequestIFream, channel=%d.", static_cast<int>(channelId));
  if (auto call = findCall(channelId)) {
    call->requestIFrame();
  } else {
    LOG_W("Request IFrame from MP, can't find call with channelid=%d", static_cast<int>(channelId));
  }
}

void CallManager::onModifyChannel(const MediaPathReport* report) {
  if (report == nullptr) return;
  if (report->header.bodyLength < kModifyNoticeMinBody) {
    LOG_E("onModifyChannel invalid msg!");
    return;
  }
  const uint32_t channelId = report->channelId();
  const MediaDesp media = report->modifyMedia();
  // The type decides which fields are worth logging: a play position for a URL, a picture size
  // otherwise. Both kinds are forwarded to the call below.
  if (media.type == MediaDesp::kTypeUrl) {
    LOG_D("Channel %d update play pos:%d", static_cast<int>(channelId), static_cast<int>(media.pos()));
  } else {
    LOG_D("Channel %d update (w,h):(%d,%d)", static_cast<int>(channelId),
          static_cast<int>(media.videoDesp.width), static_cast<int>(media.videoDesp.height));
  }
  if (auto call = findCall(channelId)) {
    call->modify(&media);
  } else {
    LOG_W("can't find callleg when get onModifyChannel notify!");
  }
}

void CallManager::onRequestIFrameResp(const MediaPathReport* report, std::shared_ptr<Call> call) {
  if (report == nullptr || !call) return;
  LOG_D("request IFrame for channel %d resp code %d.", static_cast<int>(call->getChannelId()),
        report->header.result);
}

void CallManager::onChannelDestroyed(const MediaPathReport* report) {
  if (report == nullptr) return;
  const uint32_t channelId = report->channelId();
  LOG_I("Channel %d destroyed.", static_cast<int>(channelId));
  // This copy keeps the call alive while onCallEnd erases the table's own reference.
  auto call = findCall(channelId);
  if (!call) {
    LOG_W("can't find callleg when get channeld destroyed notify!");
    return;
  }
  call->hangup();
  onCallEnd(call, -1);
}

// Hangs up before ending each match, so the sender is told before the channel is destroyed. Calls
// of other client types are left alone.
void CallManager::hangupAllCall(int32_t clientType) {
  LOG_D("hangupAllCall clientType:%d now", clientType);
  std::vector<std::shared_ptr<Call>> calls;
  // onCallEnd erases from m_callMap, which would invalidate an iterator standing on that entry, so
  // the loop below walks a copy.
  for (const auto& entry : m_callMap) calls.push_back(entry.second);
  for (const auto& call : calls) {
    if (call->getClientType() != clientType) continue;
    call->hangup();
    onCallEnd(call, kReceiverHangupReason);
  }
}

// Despite the name, this ends calls of client type 4 only.
void CallManager::hangupAllCall() { hangupAllCall(kLiveClientType); }

}  // namespace cm
