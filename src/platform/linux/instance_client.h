#pragma once
// A later start's end of the instance socket: hands the start's links to the
// running instance of the profile, or asks it to come to the front. Plain
// blocking socket calls with time limits, so it works before (and without)
// an event loop.
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/instance_message.h"

namespace kivora {

struct HandOverLimits {
  // Each message (and the connection) gives up after this long.
  int replyMs = 2000;
};

// True when the running instance took over: every argument that passes the
// link test was accepted, in order; or, when there was no link among the
// arguments, the activation was sent and not refused. False when nobody
// listens at socketPath, the listener is not this user, a link is longer
// than the hand-over allows, or a message is refused or not answered in time.
// `activation` (this start's startup id and activation token) goes first;
// the running instance may refuse one it cannot use, which does not fail
// the hand-over, but one that is not answered does.
bool handOverToRunningInstance(const QString& socketPath, const QStringList& arguments,
                               const QList<ActivationId>& activation = {}, HandOverLimits limits = {});

// This start's startup id (DESKTOP_STARTUP_ID) and activation token
// (XDG_ACTIVATION_TOKEN), as the launcher set them; those that may not
// travel are left out.
QList<ActivationId> activationIdsFromEnvironment();

}  // namespace kivora
