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
  // "p2p" until a participant moves the call to the media server ("sfu").
  QString mode = QStringLiteral("p2p");
  std::deque<CallParticipant> participants;
};

// What the peers of one session told the service besides their signals:
// heartbeats per user and the statistics reports, kept for the tests.
struct PeerSessionLog {
  static constexpr std::size_t kStatsKept = 64;
  std::map<QString, qint64> heartbeats;
  std::deque<Json> stats;
  qint64 relayedSignals = 0;
  qint64 droppedSignals = 0;
};

struct VoiceServiceState {
  static constexpr const char* kName = "voice";

  // user id -> the account's one media session
  std::map<QString, MediaSession> sessions;
  // channel id -> the voice states in it, in the order people arrived
  std::map<QString, std::deque<Json>> voiceStates;
  std::map<QString, CallRecord> calls;
  // channel id -> "sfu" once a peer-to-peer room moved to the media server
  std::map<QString, QString> roomModes;
  // "call:<id>" or "voice:<channel id>" -> what its peers reported
  std::map<QString, PeerSessionLog> peerLogs;
  qint64 nextOwnership = 0;
  // The seed's "voice_states" ({channel id: [record]}) were taken in.
  bool seeded = false;

  Json toJson() const;
};

}  // namespace kivora::devservice
