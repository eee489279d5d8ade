/*
 * Connects signalling and media: it keeps the calls of both protocol generations in two tables and
 * drives the media agent for them. Calls report in through the onOvixCast2 methods, while requests
 * from the player side name a channel id, which is resolved to a call and passed on to the sender.
 * The id range tells which generation a channel belongs to. A second-generation call enters its
 * table only after the agent has set up its channel, and onOvixCast2CallEnd takes it out again.
 * The tables have no lock; methods that change them assert the owner thread.
 */
#include "core/ovixcast/call_manager.h"

#include <vector>

#include "common/logger.h"
#include "core/ovixcast/call.h"
#include "core/ovixcast/channel_id_allocator.h"
#include "core/ovixcast/media_desp.h"
#include "core/ovixcast/mp_agent.h"
#include "core/ovixcast2/log_mask.h"
#include "framework/thread_check.h"
#include "interface/interface/cm_context.h"

namespace cm {

namespace {
constexpr int kOvixCast2Range = 2;
// End reason for a call displaced by a newer one from the same sender.
constexpr int32_t kReplacedReason = -20;
// Control codes sent to a second-generation sender through update(), each with the value 0.
constexpr int32_t kCtrlIFrame = 2;
constexpr int32_t kCtrlPause = 5;
constexpr int32_t kCtrlResume = 6;
constexpr int32_t kCtrlReNegotiation = 9;
// A first-generation "modify" whose video size says full screen (-1) or not (0).
constexpr uint32_t kFullScreenMediaType = 3;
}  // namespace

CallManager* CallManager::instance() {
  // Created on the first call and never deleted, so the registry stays usable until the process
  // ends.
  static CallManager* registry = [] {
    LOG_I("before swap!");
    return new CallManager(MPAgent::instance(), &ChannelIdAllocator::instance());
  }();
  LOG_I("temp destroyed!");
  return registry;
}

CallManager::CallManager(MPAgent* agent, ChannelIdAllocator* ids) : m_mpAgent(agent), ids_(ids) {
  LOG_I("CallManager::CallManager");
  // The agent holds a plain pointer back to the registry, which is why the destructor has to clear
  // it.
  m_mpAgent->setCallManager(this);
}

CallManager::~CallManager() { m_mpAgent->setCallManager(nullptr); }

bool CallManager::isOvixCast2Channel(uint32_t id) {
  return id >= kFirstOvixCast2ChannelId && id <= kLastOvixCast2ChannelId;
}

// The table alone is not enough: a call enters it only after its channel has been set up, so the
// agent is asked as well.
bool CallManager::isChannelIdLive(int32_t id) const {
  return m_cast2CallMap.count(id) != 0 || m_mpAgent->isChannelIdInUse(id);
}

// The allocator gets the liveness test so that it can pass over ids still in use. A negative
// result means no id, which onOvixCast2NewCall turns into a refusal.
int32_t CallManager::newOvixCast2ChannelId() {
  return ids_->next(kOvixCast2Range, [this](int id) { return isChannelIdLive(id); });
}

// Answers 0 when the call was accepted and 1 when it was refused. The sender hears the outcome
// through accept or reject before this returns, except when there is no call object to answer
// with.
int32_t CallManager::onOvixCast2NewCall(std::shared_ptr<OvixCast2Call> call, int32_t vport,
                                        int32_t vtran_type, int32_t v_tran_ft, int32_t aport,
                                        int32_t atran_type, int32_t a_tran_ft, int32_t player_mode,
                                        const Cast2HostInfo* host, const Cast2SenderInfo* sender,
                                        const VideoMediaInfoList& offered) {
  OVIX_ASSERT_ON_THREAD(m_ownerThread);
  if (!call || host == nullptr || sender == nullptr) {
    LOG_E("new call without leg or records");
    if (call) call->reject(kRejectCode);
    return 1;
  }
  const int32_t channelId = newOvixCast2ChannelId();
  call->setChannelId(channelId);
  // Keeps only the transport bits that both sides allow: an offer of 6 (binary 110) with a mask of
  // 3 (011) leaves 2 (010).
  const int32_t finalVtranFt = v_tran_ft & CmContext::instance().videoTransportMask();
  LOG_I(
      "New call in, channel id=%d ueHostInfo:%s IpAddr:%s macAddr:%s deviceType:%d osVersion:%s "
      "softVersion:%s src "
      "v_tran_ft:%d final v_tran_ft:%d senderId:%s.",
      channelId, host->ueHostInfo, host->IpAddr, host->macAddr, static_cast<int>(host->deviceType),
      host->osVersion, host->softVersion, v_tran_ft, finalVtranFt,
      shownSenderId(sender->senderId, call->senderIdIsToken()));

  // The offered formats are the registry's own copies for the length of this call.
  std::vector<VideoMediaInfo> offeredCopy;
  offeredCopy.reserve(offered.size());
  for (const auto& media : offered) {
    // Null entries are skipped, so the count passed on can be smaller than the size of the offered
    // list.
    if (media) offeredCopy.push_back(*media);
  }
  Cast2ChannelAnswer remote;
  remote.vport = vport;
  remote.vtran_type = vtran_type;
  remote.aport = aport;
  remote.atran_type = atran_type;
  remote.player_mode = player_mode;
  remote.a_tran_ft = a_tran_ft;
  remote.v_tran_ft = finalVtranFt;
  // Points into the local vector, so it is valid only until this method returns, and the vector
  // must not grow after this line.
  remote.v_media = offeredCopy.empty() ? nullptr : offeredCopy.data();
  remote.v_media_count = static_cast<int32_t>(offeredCopy.size());

  // Starts with the transport types, the features and the player mode of the offer. The agent
  // receives it by pointer during setup, and accept then sends it to the sender.
  Cast2ChannelAnswer local;
  local.vtran_type = vtran_type;
  local.atran_type = atran_type;
  local.player_mode = player_mode;
  local.a_tran_ft = a_tran_ft;
  local.v_tran_ft = finalVtranFt;

  // Without a channel id the agent is not called at all, and the refusal code stands in for its
  // result.
  const int result =
      channelId < 0 ? kRejectCode : m_mpAgent->setupOvixCast2Channel(call, &remote, &local, host, sender);
  int32_t answer = 0;
  if (result == 0) {
    call->accept(local);
    // Must run before the new call is stored. The search goes by sender id, so it could otherwise
    // find the new call and hang that up in place of the old one.
    hangupCallBySenderId(call->getSenderId());
    m_cast2CallMap[channelId] = call;
  } else {
    // A full session table is answered like any other refusal.
    call->reject(kRejectCode);
    // Lets the agent release whatever a failed setup left under this id. The call is not in the
    // table yet, so no entry of its own is removed.
    onOvixCast2CallEnd(call, result);
    answer = 1;
  }
  // The media session's negotiated format is a new array that the registry owns.
  delete[] local.v_media;
  return answer;
}

// Destroys the channel and forgets the call, but sends nothing to the sender; callers that end a
// call from this side call hangup() first. The parameter is a shared_ptr by value, so the call
// outlives the erasure of its table entry.
void CallManager::onOvixCast2CallEnd(std::shared_ptr<OvixCast2Call> call, int32_t reason) {
  OVIX_ASSERT_ON_THREAD(m_ownerThread);
  if (!call) return;
  LOG_I("Call [%d] end for reason: %ld.", call->getSessionId(), static_cast<long>(reason));
  const int32_t channelId = call->getChannelId();
  m_mpAgent->destroyChannel(static_cast<uint32_t>(channelId));
  auto it = m_cast2CallMap.find(channelId);
  // A refused call never entered the table; its id may not name someone else's call.
  if (it != m_cast2CallMap.end() && it->second == call) m_cast2CallMap.erase(it);
}

void CallManager::hangupCallBySenderId(const std::string& senderId) {
  OVIX_ASSERT_ON_THREAD(m_ownerThread);
  // Calls without a sender id must not displace one another.
  if (senderId.empty()) return;
  std::shared_ptr<OvixCast2Call> match;
  for (const auto& entry : m_cast2CallMap) {
    if (entry.second->getSenderId() == senderId) {
      // The match is copied out and handled after the loop, because ending the call erases its
      // entry and would invalidate the iterator in use here.
      match = entry.second;
      break;
    }
  }
  if (!match) return;
  LOG_I("hangupCallBySenderId senderId:%s callid:%d", shownSenderId(senderId, match->senderIdIsToken()),
        match->getSessionId());
  match->hangup();
  onOvixCast2CallEnd(match, kReplacedReason);
}

// Looks in the first-generation table, then in the second. Answers 0 even when neither holds the
// channel, so the result does not tell whether a call was ended.
int32_t CallManager::hangupCall(int32_t channelId) {
  OVIX_ASSERT_ON_THREAD(m_ownerThread);
  if (std::shared_ptr<Call> first = findCall(static_cast<uint32_t>(channelId))) {
    LOG_D("hangupCall, channelid=%d", channelId);
    first->hangup();
    onCallEnd(first, kReceiverHangupReason);
    return 0;
  }
  std::shared_ptr<OvixCast2Call> call = findCast2Call(channelId);
  if (!call) {
    LOG_W("hangup not find Call channelid=%d", channelId);
  } else {
    LOG_D("hangup ovixcast2 Call channelid=%d", channelId);
    call->hangup();
    onOvixCast2CallEnd(call, kReceiverHangupReason);
  }
  LOG_D("hangup ovixcast finished");
  return 0;
}

void CallManager::onOvixCast2CallUpdate(std::shared_ptr<OvixCast2Call> call, int32_t ctrl, int32_t value) {
  OVIX_ASSERT_ON_THREAD(m_ownerThread);
  if (!call) return;
  LOG_I("Call [%d] onOvixCast2CallUpdate: %d.", call->getSessionId(), ctrl);
  m_mpAgent->updateOvixCast2Call(call, ctrl, value);
}

int32_t CallManager::onOvixCast2CallLostHeartbeat(std::shared_ptr<OvixCast2Call> call, int32_t lossCount) {
  OVIX_ASSERT_ON_THREAD(m_ownerThread);
  // A null call gives -1; otherwise the answer is the agent's own.
  if (!call) return -1;
  LOG_I("Call [%d] onOvixCast2CallLostHeartbeat heartbeat loss count %d.", call->getSessionId(), lossCount);
  return m_mpAgent->notifyLostHeartbeatMessage(call, static_cast<uint32_t>(lossCount));
}

void CallManager::onOvixCast2CallCancelTimeoutWarning(std::shared_ptr<OvixCast2Call> call) {
  OVIX_ASSERT_ON_THREAD(m_ownerThread);
  if (!call) return;
  LOG_I("Call [%d] onOvixCast2CallCancelTimeoutWarning.", call->getSessionId());
  m_mpAgent->notifyCancelTimeoutWarning(call);
}

void CallManager::onOvixCast2CallUpdateMediaRsp(std::shared_ptr<OvixCast2Call> call,
                                                const VideoMediaInfo* media) {
  OVIX_ASSERT_ON_THREAD(m_ownerThread);
  if (!call) return;
  LOG_I("Call [%d] onOvixCast2CallUpdateMediaRsp", call->getSessionId());
  m_mpAgent->onUpdateMediaRsp(call, media);
}

// The renegotiated format comes from the agent, and ownership passes to the caller.
std::unique_ptr<VideoMediaInfo> CallManager::onOvixCast2CallReMediaNegotiation(
    std::shared_ptr<OvixCast2Call> call, const VideoMediaInfo* offered) {
  OVIX_ASSERT_ON_THREAD(m_ownerThread);
  return m_mpAgent->onReMediaNegotiation(call, offered);
}

// First-generation calls are hung up and ended here. Second-generation calls are only hung up;
// this method does not take them out of their table, so hasCalls can stay true until
// onOvixCast2CallEnd or endAllCalls runs.
void CallManager::stopAllCalls() {
  OVIX_ASSERT_ON_THREAD(m_ownerThread);
  // Both loops work on copies, so a call that leaves its table while being hung up cannot disturb
  // the iteration.
  std::vector<std::shared_ptr<Call>> firstGeneration;
  for (const auto& entry : m_callMap) firstGeneration.push_back(entry.second);
  for (const auto& call : firstGeneration) {
    call->hangup();
    onCallEnd(call, kReceiverHangupReason);
  }
  std::vector<std::shared_ptr<OvixCast2Call>> calls;
  for (const auto& entry : m_cast2CallMap) calls.push_back(entry.second);
  for (const auto& call : calls) call->hangup();
}

// Either table holding a call keeps shut-down waiting.
bool CallManager::hasCalls() const { return !m_callMap.empty() || !m_cast2CallMap.empty(); }

// The final sweep: it ends the remaining second-generation calls without sending them a hangup,
// which is the job of stopAllCalls.
void CallManager::endAllCalls() {
  OVIX_ASSERT_ON_THREAD(m_ownerThread);
  // A copy is needed because onOvixCast2CallEnd erases from the map.
  std::vector<std::shared_ptr<OvixCast2Call>> calls;
  for (const auto& entry : m_cast2CallMap) calls.push_back(entry.second);
  for (const auto& call : calls) onOvixCast2CallEnd(call, kReceiverHangupReason);
  // Nothing should be left, but every player must hear its close and every port return.
  m_mpAgent->destroyAllChannels();
}

// Returns a shared owner, so the call stays alive for the caller even if its entry is erased
// meanwhile; null when the id is unknown.
std::shared_ptr<OvixCast2Call> CallManager::findCast2Call(int32_t channelId) const {
  auto it = m_cast2CallMap.find(channelId);
  return it == m_cast2CallMap.end() ? nullptr : it->second;
}

// Works for both generations: a first-generation call sends its own I-frame PDU, a
// second-generation one an update with control code 2.
void CallManager::onRequestIFream(int32_t channelId) {
  OVIX_ASSERT_ON_THREAD(m_ownerThread);
  LOG_I("CallManager::onRequestIFream, channel=%d.", channelId);
  if (!isOvixCast2Channel(static_cast<uint32_t>(channelId))) {
    if (std::shared_ptr<Call> first = findCall(static_cast<uint32_t>(channelId))) {
      first->requestIFrame();
    } else {
      LOG_W("Request IFrame from MP, can't find call with channelid=%d", channelId);
    }
    return;
  }
  if (auto call = findCast2Call(channelId)) {
    call->update(kCtrlIFrame, 0);
  } else {
    LOG_W("onRequestIFream, can't find call with channelid=%d", channelId);
  }
}

// Pausing exists only for second-generation channels; for others the request is logged and
// dropped.
void CallManager::onPausePlaying(int32_t channelId) {
  OVIX_ASSERT_ON_THREAD(m_ownerThread);
  LOG_I("CallManager::onPausePlaying, channel=%d.", channelId);
  if (!isOvixCast2Channel(static_cast<uint32_t>(channelId))) {
    LOG_I("CallManager::onPausePlaying, channel=%d.", channelId);
    return;
  }
  if (auto call = findCast2Call(channelId)) {
    call->update(kCtrlPause, 0);
  } else {
    LOG_W("onPausePlaying, can't find call with channelid=%d", channelId);
  }
}

// Counterpart of onPausePlaying, with the same limit to second-generation channels.
void CallManager::onRePlaying(int32_t channelId) {
  OVIX_ASSERT_ON_THREAD(m_ownerThread);
  LOG_I("CallManager::onRePlaying, channel=%d.", channelId);
  if (!isOvixCast2Channel(static_cast<uint32_t>(channelId))) {
    LOG_I("CallManager::onRePlaying, channel=%d.", channelId);
    return;
  }
  if (auto call = findCast2Call(channelId)) {
    call->update(kCtrlResume, 0);
  } else {
    LOG_W("onRePlaying, can't find call with channelid=%d", channelId);
  }
}

// Asks the sender to start a new negotiation. The formats themselves are settled later, through
// onOvixCast2CallReMediaNegotiation.
void CallManager::MediaReNegotiation(int32_t channelId) {
  OVIX_ASSERT_ON_THREAD(m_ownerThread);
  if (!isOvixCast2Channel(static_cast<uint32_t>(channelId))) {
    LOG_I("CallManager::MediaReNegotiation, channel=%d.", channelId);
    return;
  }
  if (auto call = findCast2Call(channelId)) {
    call->update(kCtrlReNegotiation, 0);
  } else {
    LOG_W("MediaReNegotiation, can't find call with channelid=%d", channelId);
  }
}

// The two generations are told differently: a first-generation sender gets a modify whose video
// size encodes the state, a second-generation one gets the flag itself through notify.
void CallManager::onUpdateFullScreenStatus(int32_t channelId, int32_t isFullScreen) {
  OVIX_ASSERT_ON_THREAD(m_ownerThread);
  if (!isOvixCast2Channel(static_cast<uint32_t>(channelId))) {
    LOG_I("CallManager::onUpdateFullScreenStatus, channel=%d.", channelId);
    std::shared_ptr<Call> first = findCall(static_cast<uint32_t>(channelId));
    if (!first) {
      LOG_W("onUpdateFullScreenStatus, can't find call with channelid=%d", channelId);
      return;
    }
    MediaDesp media{};
    media.type = kFullScreenMediaType;
    int32_t size = isFullScreen != 0 ? -1 : 0;
    // The fields are unsigned, so -1 is stored as 4294967295 in both width and height.
    media.videoDesp.width = static_cast<uint32_t>(size);
    media.videoDesp.height = static_cast<uint32_t>(size);
    LOG_D("Channel %d update (w,h):(%d,%d)", channelId, size, size);
    first->modify(&media);
    return;
  }
  if (auto call = findCast2Call(channelId)) {
    call->notify(isFullScreen);
  } else {
    LOG_W("onUpdateFullScreenStatus, can't find call with channelid=%d", channelId);
  }
}

// Asks a second-generation sender to switch to the wanted format. A null list is ignored, but only
// after the channel checks, so an unknown channel is still logged.
void CallManager::updateMediaParameter(int32_t channelId, const OvixCastMediaInfoList* list) {
  OVIX_ASSERT_ON_THREAD(m_ownerThread);
  if (!isOvixCast2Channel(static_cast<uint32_t>(channelId))) {
    LOG_I("CallManager::updateMediaParameter, channel=%d.", channelId);
    return;
  }
  auto call = findCast2Call(channelId);
  if (!call) {
    LOG_W("updateMediaParameter, can't find call with channelid=%d", channelId);
    return;
  }
  if (list == nullptr) return;
  // Only the first entry is used, so the list must hold at least one.
  const OvixCastMediaInfo& wanted = list->entries[0];
  VideoMediaInfo media;
  media.init(wanted.frameRate, wanted.frameRate, wanted.bitRate, wanted.codec, wanted.width, wanted.height);
  Cast2ChannelAnswer answer;
  // Points to a local variable, so the answer is usable only during the update_media call.
  answer.v_media = &media;
  answer.v_media_count = 1;
  call->update_media(answer);
}

}  // namespace cm
