#pragma once
// A later start's end of the instance socket: hands the start's links to the
// running instance of the profile, or asks it to come to the front. Plain
// blocking socket calls with time limits, so it works before (and without)
// an event loop.
#include <QString>
#include <QStringList>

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
bool handOverToRunningInstance(const QString& socketPath, const QStringList& arguments,
                               HandOverLimits limits = {});

}  // namespace kivora
