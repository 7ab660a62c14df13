#pragma once
// What a toast's press carries back into the application. A toast made from
// a notification of the service carries its routing data itself, so the
// press opens the right place even when the toast outlived the run that made
// it; a toast without routing data names only its own number and the action.
#include <QString>

#include "model/json.h"

namespace kivora {

// The routing keys a press carries, in this order; every other key of the
// notification (the author, the text) stays out.
const QStringList& notificationActivationKeys();

// "kivora-json:" and the padded base64url of the JSON object of the routing
// data's keys above (those present and not null) and last "action".
QString notificationActivation(const Json& routing, const QString& action = QStringLiteral("open"));

// "kivora:" + the toast's number + ":" + the action.
QString toastActivation(int toastId, const QString& action);

// The map of a "kivora-json:" argument; an empty map for anything else,
// text that does not decode, or JSON that is no object.
Json decodeNotificationActivation(const QString& text);

}  // namespace kivora
