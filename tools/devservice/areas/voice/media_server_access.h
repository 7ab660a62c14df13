#pragma once
// What a client needs to enter a voice channel's room on the media server:
// its address ($KIVORA_DEV_MEDIA_SERVER_URL, or ws://127.0.0.1:7880) and an
// access token signed HS256 with a secret made fresh for every run of the
// service (never written anywhere): identity, name, the room (the channel id)
// and the grants of the person's role.
#include <QString>

#include "core/json_value.h"

namespace kivora::devservice {

QString mediaServerUrl();
QString mediaServerToken(const QString& identity, const QString& name, const QString& room, bool canPublish,
                         qint64 nowSeconds);
// Checks a token against this run's secret: its claims, or null.
Json verifiedMediaServerClaims(const QString& token);

}  // namespace kivora::devservice
