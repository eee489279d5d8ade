/*
 * Keeps the running media sessions in a table by channel id, with a second table for the control
 * listener of each. Set-up checks the session limit, reserves ports, may move a player over from
 * an earlier session of the same sender, and fills both tables only once the session has started.
 * Later requests find the session by its channel and forward to it. The periodic check notifies
 * the listeners of sessions whose media has stopped, and teardown empties both tables again.
 */
#include "core/ovixcast/mp_agent.h"

#include <cstring>
#include <vector>

#include "common/logger.h"
#include "core/media/common/base_media_session.h"
#include "core/media/common/media_session_factory.h"
#include "core/media/common/ovix_cast_port_manager.h"
#include "core/media/prenda/mp_pcclient_media_session_factory.h"
#include "core/ovixcast/prenda_ctrl_session.h"
#include "interface/interface/cm_context.h"
#include "interface/jni/ovix_cast_player_channel_factory.h"

MPAgent* MPAgent::instance() {
  // Never destroyed: sessions may still be torn down while the process exits.
  static MPAgent* agent = new MPAgent(
      &MPPCClientMediaSessionFactory::instance(), OvixCastPortManager::instance(),
      [] { return CmContext::instance().maxSessions(); }, platform::systemTickSource());
  return agent;
}

MPAgent::MPAgent(MediaSessionFactory* factory, OvixCastPortManager& ports, MaxSessionsSource maxSessions,
                 platform::TickSource ticks)
    : factory_(factory), ports_(ports), maxSessions_(std::move(maxSessions)), ticks_(std::move(ticks)) {
  LOG_I("MPAgent::MPAgent");
}

MPAgent::~MPAgent() { destroyAllChannels(); }

// Decides whether set-up reserves a third port. The listed types get none and their mport stays 0;
// a type not listed here counts as having a cursor stream.
bool MPAgent::hasCursorStream(uint32_t deviceType) {
  switch (deviceType) {
    case 3:
    case 4:
    case 6:
    case 13:
    case 14:
      return false;
    default:
      return true;
  }
}

void MPAgent::releasePorts(uint16_t a, uint16_t b, uint16_t c) {
  // The port manager ignores 0.
  ports_.ReleasePort(a);
  ports_.ReleasePort(b);
  ports_.ReleasePort(c);
}

// Returns 0 on success, -15 at the session limit and -14 for missing input, missing ports or a
// session that could not be created or started. The ports in local may already be filled in when a
// later step fails, so they mean something only after a 0.
int MPAgent::setupOvixCast2Channel(std::shared_ptr<cm::OvixCast2Call> call, const Cast2ChannelAnswer* remote,
                                   Cast2ChannelAnswer* local, const Cast2HostInfo* host,
                                   const Cast2SenderInfo* sender) {
  if (!call || remote == nullptr || local == nullptr || host == nullptr || sender == nullptr) {
    LOG_E("setup OvixCast2 channel without call or records");
    return -14;
  }
  const uint32_t channelId = static_cast<uint32_t>(call->getChannelId());
  LOG_I("setup OvixCast2 channel: %u", channelId);

  // Asked anew at each set-up, so a changed limit applies from the next cast on and running
  // sessions stay.
  const int32_t limit = maxSessions_ ? maxSessions_() : 0;
  if (limit != 0) {
    // With a limit of 2, a third set-up finds two entries and is refused. An earlier session of
    // the same sender still counts, because the hand-over comes later.
    if (m_sesssions.size() >= static_cast<size_t>(limit)) {
      LOG_E("m_sesssions size:%d channel:%d", static_cast<int>(m_sesssions.size()),
            static_cast<int>(channelId));
      return -15;
    }
  } else {
    LOG_I("m_sesssions size unlimited. channel:%d", static_cast<int>(channelId));
  }

  const uint16_t aport = ports_.GetFreePort();
  const uint16_t vport = ports_.GetFreePort();
  const bool cursor = hasCursorStream(host->deviceType);
  const uint16_t mport = cursor ? ports_.GetFreePort() : 0;
  // A port of 0 means none was free, except for mport without a cursor stream, where 0 is
  // intended. A partial set is of no use, so whatever was reserved goes back.
  if (aport == 0 || vport == 0 || (cursor && mport == 0)) {
    LOG_E("no free media port for channel:%d aport:%d vport:%d mport:%d", static_cast<int>(channelId), aport,
          vport, mport);
    releasePorts(aport, vport, mport);
    return -14;
  }
  local->aport = aport;
  local->vport = vport;
  local->mport = mport;

  // Held by the unique_ptr until set-up succeeds, so the failure returns below free it without
  // further code.
  auto ctrl = std::make_unique<cm::PrendaCtrlSession>(call, callManager_, ticks_);

  // Only the same sender from the same address may take the earlier player over.
  BaseMediaSession* previous = findSessionForHandOver(call->getSenderId(), host->IpAddr);
  // The player leaves the earlier session before the new one is built, so the two never hold it
  // together. Null means there is nothing to take over.
  JNIPlayerChannel* taken = previous != nullptr ? previous->detachPlayerChannel() : nullptr;

  BaseMediaSession* session =
      factory_ != nullptr ? factory_->create(static_cast<int32_t>(channelId), ctrl.get(), taken) : nullptr;
  if (session == nullptr) {
    // The earlier session gets its player back, so a failed attempt does not cost it the player.
    // No session owns the ports yet, so they are released by hand.
    if (previous != nullptr) previous->atachPlayerChannel(taken);
    releasePorts(aport, vport, mport);
    LOG_E("mediaSession create failed channelID:%d", static_cast<int>(channelId));
    return -14;
  }
  session->setSenderId(call->getSenderId());
  session->setUserInfo(static_cast<int>(host->deviceType), host->ueHostInfo, host->IpAddr, host->macAddr,
                       sender->customInfo, sender->extFt);

  // From here on the session owns the ports and gives them back when it is deleted.
  const int rc = session->dispatchSetup(local, remote, nullptr, nullptr);
  if (rc != 0) {
    // The player is taken out before the failed session is deleted. One that was handed over
    // returns to the earlier session; one that this set-up opened is released. The ports need no
    // release here, since deleting the session gives them back.
    JNIPlayerChannel* held = session->detachPlayerChannel();
    if (previous != nullptr && taken != nullptr) previous->atachPlayerChannel(taken);
    // A player this set-up opened would otherwise stay open in the application forever.
    if (held != nullptr && held != taken) OvixCastPlayerChannelFactory::release(held);
    LOG_E("mediaSession dispatchSetup failed channelID:%d", static_cast<int>(channelId));
    delete session;
    return -14;
  }
  LOG_I("setup dispatchSetup channel: %d", static_cast<int>(channelId));
  // Entered only after a successful start, so lookups during dispatchSetup do not find this
  // session and a failure has no table entry to undo.
  m_sesssions[channelId] = session;
  // The table owns the listener from here on, until the channel is destroyed.
  ctrlSessions[channelId] = ctrl.release();
  return 0;
}

// Returns -1 when the channel has no session, so a repeated call for the same channel does nothing
// more.
int MPAgent::destroyChannel(uint32_t channelId) {
  LOG_I("destroy channel: %d", static_cast<int>(channelId));
  auto it = m_sesssions.find(channelId);
  if (it == m_sesssions.end()) {
    LOG_W("destroyChannel failed can not find media session %d", static_cast<int>(channelId));
    return -1;
  }
  BaseMediaSession* session = it->second;
  // Out of the table first, so nothing the application does during teardown finds it.
  m_sesssions.erase(it);
  session->teardown();
  delete session;
  // The listener is deleted after the session, which was created with a raw pointer to it and may
  // still report through it during teardown.
  auto ctrl = ctrlSessions.find(channelId);
  if (ctrl != ctrlSessions.end()) {
    BaseMediaSessionListener* listener = ctrl->second;
    ctrlSessions.erase(ctrl);
    delete listener;
  }
  return 0;
}

// Starts from the first entry each round, because destroyChannel erases from the table and a kept
// iterator would become invalid.
void MPAgent::destroyAllChannels() {
  while (!m_sesssions.empty()) destroyChannel(m_sesssions.begin()->first);
  // Frees listeners whose channel had no session entry, which the loop above cannot reach.
  for (auto& entry : ctrlSessions) delete entry.second;
  ctrlSessions.clear();
}

BaseMediaSession* MPAgent::sessionOf(const std::shared_ptr<cm::OvixCast2Call>& call) const {
  if (!call) return nullptr;
  auto it = m_sesssions.find(static_cast<uint32_t>(call->getChannelId()));
  return it == m_sesssions.end() ? nullptr : it->second;
}

// Returns 0 even when no session is found, so the result does not tell whether the change was
// passed on.
int MPAgent::updateOvixCast2Call(std::shared_ptr<cm::OvixCast2Call> call, int ctrl, int value) {
  BaseMediaSession* session = sessionOf(call);
  if (session == nullptr) {
    LOG_W("modifyChannel failed can not find media session %d", call ? call->getChannelId() : 0);
    return 0;
  }
  session->dispatchModifyChannel(ctrl, value);
  return 0;
}

int MPAgent::onUpdateMediaRsp(std::shared_ptr<cm::OvixCast2Call> call, const VideoMediaInfo* media) {
  BaseMediaSession* session = sessionOf(call);
  if (session == nullptr) {
    LOG_W("modifyChannel failed can not find media session %d", call ? call->getChannelId() : 0);
    return 0;
  }
  session->onUpdateMediaRsp(media);
  return 0;
}

// Null when the call has no session; otherwise the caller owns the session's answer.
std::unique_ptr<VideoMediaInfo> MPAgent::onReMediaNegotiation(std::shared_ptr<cm::OvixCast2Call> call,
                                                              const VideoMediaInfo* offered) {
  BaseMediaSession* session = sessionOf(call);
  if (session == nullptr) {
    LOG_W("onReMediaNegotiation failed can not find media session %d", call ? call->getChannelId() : 0);
    return nullptr;
  }
  return session->onReMediaNegotiation(offered);
}

// Returns -1 without a session, -2 for an empty table entry, and otherwise the session's own
// result. A null call is looked up as channel 0.
int MPAgent::notifyLostHeartbeatMessage(std::shared_ptr<cm::OvixCast2Call> call, uint32_t lossCount) {
  const int32_t channelId = call ? call->getChannelId() : 0;
  auto it = m_sesssions.find(static_cast<uint32_t>(channelId));
  if (it == m_sesssions.end()) {
    LOG_E("no available media session for channel:%d", channelId);
    return -1;
  }
  if (it->second == nullptr) {
    LOG_E("No available media session,error occured in MPAgent::notifyLostHeartbeatMessage.");
    return -2;
  }
  return it->second->dispatchSendHeartBeatLossCount(lossCount);
}

void MPAgent::notifyCancelTimeoutWarning(std::shared_ptr<cm::OvixCast2Call> call) {
  BaseMediaSession* session = sessionOf(call);
  if (session == nullptr) {
    LOG_E("no available media session for channel:%d", call ? call->getChannelId() : 0);
    return;
  }
  session->dispatchCancelTimeoutWarning();
}

void MPAgent::checkMediaSessions() {
  // Collect first: each notice ends a call and erases table entries.
  std::vector<uint32_t> dead;
  for (const auto& entry : m_sesssions) {
    if (!entry.second->checkMediaAlive()) dead.push_back(entry.first);
  }
  for (uint32_t channelId : dead) {
    // Looked up again by id, because an earlier notice in this loop may have removed this channel
    // too.
    auto it = m_sesssions.find(channelId);
    if (it == m_sesssions.end()) continue;
    if (BaseMediaSessionListener* listener = it->second->getListener()) listener->onMediaSessionStatusNOK();
  }
}

// Scans the values, since the table is keyed by channel id and a session that took over a player
// can have a different player id.
BaseMediaSession* MPAgent::findSessionByPlayerId(int playerId) const {
  for (const auto& entry : m_sesssions) {
    if (entry.second->getPlayerId() == playerId) return entry.second;
  }
  return nullptr;
}

BaseMediaSession* MPAgent::findSessionBySenderId(const std::string& senderId) const {
  // An empty id matches nothing; otherwise sessions without a sender id would be taken for the
  // same sender.
  if (senderId.empty()) return nullptr;
  for (const auto& entry : m_sesssions) {
    if (entry.second->getSenderId() == senderId) return entry.second;
  }
  return nullptr;
}

BaseMediaSession* MPAgent::findSessionBySenderIp(const char* ip) const {
  if (ip == nullptr) return nullptr;
  for (const auto& entry : m_sesssions) {
    if (std::strcmp(entry.second->getUserInfo().senderIp, ip) == 0) return entry.second;
  }
  return nullptr;
}

// Both the id and the address must match, so a known sender id arriving from another address does
// not get the player.
BaseMediaSession* MPAgent::findSessionForHandOver(const std::string& senderId, const char* ip) const {
  if (senderId.empty() || ip == nullptr) return nullptr;
  for (const auto& entry : m_sesssions) {
    const BaseMediaSession* s = entry.second;
    if (s->getSenderId() == senderId && std::strcmp(s->getUserInfo().senderIp, ip) == 0) return entry.second;
  }
  return nullptr;
}

// Player ids count as well. If channel 9 took over the player of channel 5, 5 is no longer a key
// in the table but still names that player, and a new call with id 5 could be confused with it.
bool MPAgent::isChannelIdInUse(int32_t id) const {
  if (m_sesssions.count(static_cast<uint32_t>(id)) != 0) return true;
  return findSessionByPlayerId(id) != nullptr;
}
