#pragma once
// What a client needs to enter a voice channel's room on the media server:
// its address ($KIVORA_DEV_MEDIA_SERVER_URL, or ws://127.0.0.1:7880) and an
// access token signed HS256 with a secret made fresh for every run of the
// service (never written by it; a test media server beside it shares one
// through $KIVORA_DEV_MEDIA_SERVER_SECRET_FILE): identity, name, the room
// (the channel id) and the grants of the person's role.
#include <QString>

#include "core/json_value.h"

namespace kivora::devservice {

// Whether every voice room runs on the media server ($KIVORA_DEV_VOICE_MODE
// "sfu", as ./run sets it beside the test media server) instead of starting
// peer-to-peer.
bool mediaServerOnly();

QString mediaServerUrl();
QString mediaServerToken(const QString& identity, const QString& name, const QString& room, bool canPublish,
                         qint64 nowSeconds);
// Checks a token against this run's secret: its claims, or null.
Json verifiedMediaServerClaims(const QString& token);

}  // namespace kivora::devservice
