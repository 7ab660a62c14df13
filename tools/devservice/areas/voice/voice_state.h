#pragma once
// What the service keeps of voice and calls: one media session per account
// (a voice or stage channel, or a call, held by one sign-in lineage under an
// ownership id), every voice channel's voice states, the calls with their
// participants, the soundboard's sounds and who is live.
#include "core/json_value.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <map>
#include <optional>

namespace kivora::devservice {

struct MediaSession {
  QString kind;         // "voice" or "call"
  QString target;       // the voice channel or the call
  QString ownershipId;  // quoted by every later request about the session
  QString family;       // the sign-in lineage (device) that holds it
};

struct CallParticipant {
  QString userId;
  QString state;  // "ringing", "joined", "declined", "left", "missed"
  bool screen = false;
};

struct CallRecord {
  QString id;
  QString channelId;
  QString callerId;
  bool video = false;
  bool ended = false;
  std::deque<CallParticipant> participants;
};

struct VoiceServiceState {
  static constexpr const char* kName = "voice";

  // user id -> the account's one media session
  std::map<QString, MediaSession> sessions;
  // channel id -> the voice states in it, in the order people arrived
  std::map<QString, std::deque<Json>> voiceStates;
  std::map<QString, CallRecord> calls;
  qint64 nextOwnership = 0;

  Json toJson() const;
};

}  // namespace kivora::devservice
