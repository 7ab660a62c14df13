/*
 * Talks to the child over its standard streams, one JSON object a line each way. Commands are
 * written by send; readLines runs whenever output arrives and turns it into flags, the last report
 * and the event list. The waiting methods watch those fields rather than the pipe, and participant
 * and track each ask for a fresh report before they look anything up.
 */
#include "support/official_peer.h"

#include "support/await.h"
#include "support/node_tool.h"

#include <QDebug>
#include <gtest/gtest.h>

namespace kivora::test {

OfficialPeer::OfficialPeer(const QString& url, const QString& token, double toneHz, QStringList extra)
    : publishes_(!extra.contains(QStringLiteral("--no-publish"))) {
  // Connected before the start so that no early output is missed. Standard error goes straight to
  // the test's own, which leaves standard output to the JSON lines.
  QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readLines(); });
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  auto [program, args] = withoutRealtimePriority(
      QStringLiteral(KIVORA_NODE_BIN),
      QStringList{QStringLiteral(KIVORA_TEST_SFU_DIR "/official-peer.mjs"), QStringLiteral("--url"), url,
                  QStringLiteral("--token"), token, QStringLiteral("--tone"), QString::number(toneHz)} +
          extra);
  process_.start(program, args);
  if (!process_.waitForStarted(5000)) ADD_FAILURE() << "the official client's harness did not start";
}

OfficialPeer::~OfficialPeer() {
  // process_ is declared first and so destroyed last; a signal from it then would run readLines on
  // members already gone.
  QObject::disconnect(&process_, nullptr, nullptr, nullptr);
  if (process_.state() == QProcess::NotRunning) return;
  // Its standard input closing makes it leave the room and end.
  process_.closeWriteChannel();
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(3000);
  }
}

bool OfficialPeer::waitJoined(int ms) {
  // An error or the child's end stops the wait early, but the answer rests on the flags alone.
  // With "--no-publish", joining is enough.
  waitUntil([this] { return (joined_ && (published_ || !publishes_)) || !errors_.isEmpty() ||
                            process_.state() == QProcess::NotRunning; },
            ms);
  return joined_ && (published_ || !publishes_);
}

void OfficialPeer::send(const Json& command) {
  process_.write(QByteArray::fromStdString(command.dump()) + '\n');
}

OfficialPeer::Json OfficialPeer::report(int ms) {
  // Emptied first, or the previous report would end the wait at once.
  report_ = Json();
  send(Json{{"cmd", "report"}});
  waitUntil([this] { return !report_.is_null(); }, ms);
  return report_;
}

OfficialPeer::Json OfficialPeer::participant(const QString& identity, int ms) {
  const Json r = report(ms);
  // value() throws on anything but an object, and a report that timed out is null.
  if (!r.is_object() || !r.contains("participants") || !r["participants"].is_object()) return Json();
  return r["participants"].value(identity.toStdString(), Json());
}

OfficialPeer::Json OfficialPeer::track(const QString& identity, const QString& source, int ms) {
  const Json who = participant(identity, ms);
  if (!who.is_object() || !who.contains("tracks") || !who["tracks"].is_array()) return Json();
  for (const Json& t : who["tracks"]) {
    if (t.is_object() && t.value("source", "") == source.toStdString()) return t;
  }
  return Json();
}

void OfficialPeer::leave() {
  send(Json{{"cmd", "leave"}});
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(3000);
  }
}

// Fields the event has beyond those asked for don't matter: {"event": "joined"} matches a joined
// event with any sid. Reports are not searched, since readLines keeps them out of the list.
bool OfficialPeer::saw(const Json& fields) const {
  for (const Json& event : events_) {
    bool all = true;
    for (const auto& [key, value] : fields.items()) all = all && event.contains(key) && event[key] == value;
    if (all) return true;
  }
  return false;
}

void OfficialPeer::readLines() {
  pending_ += process_.readAllStandardOutput();
  // A chunk may end inside a line; the rest stays in pending_ until its newline comes.
  for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
    const QByteArray line = pending_.left(end);
    pending_.remove(0, end + 1);
    // With exceptions off, a line that isn't JSON parses to a discarded value, which the next
    // check skips.
    Json event = Json::parse(line.toStdString(), nullptr, false);
    if (!event.is_object() || !event.contains("event") || !event["event"].is_string()) continue;
    const std::string kind = event["event"].get<std::string>();
    if (kind == "joined") {
      joined_ = true;
      sid_ = QString::fromStdString(event.value("sid", ""));
    } else if (kind == "published") {
      published_ = true;
      microphone_ = QString::fromStdString(event.value("sid", ""));
    } else if (kind == "report") {
      report_ = event;
    } else if (kind == "speakers") {
      speakers_.clear();
      for (const Json& who : event.value("identities", Json::array())) {
        if (who.is_string()) speakers_ << QString::fromStdString(who.get<std::string>());
      }
    } else if (kind == "error") {
      errors_ << QString::fromStdString(event.value("message", ""));
      qWarning().noquote() << "official-peer:" << errors_.last();
    }
    if (kind != "report") events_.push_back(std::move(event));
  }
}

}  // namespace kivora::test
