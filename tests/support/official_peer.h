#pragma once
// A participant on the official media-server client for Node
// (tools/test-sfu/official-peer.mjs) as a child process speaking JSON
// lines: it joins a room of the test media server, plays a tone on its
// microphone, and tells what it sees and hears. The process ends with the
// object.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <vector>

namespace kivora::test {

class OfficialPeer {
 public:
  using Json = nlohmann::ordered_json;

  // Joins `url` with `token`; `toneHz` 0 publishes silence. `extra`:
  // "--no-publish", "--no-auto-subscribe".
  OfficialPeer(const QString& url, const QString& token, double toneHz, QStringList extra = {});
  ~OfficialPeer();
  OfficialPeer(const OfficialPeer&) = delete;
  OfficialPeer& operator=(const OfficialPeer&) = delete;

  // Waits until it joined (and published, unless told not to), or failed.
  bool waitJoined(int ms = 20000);
  bool joined() const { return joined_; }
  QString sid() const { return sid_; }
  QString microphone() const { return microphone_; }

  void send(const Json& command);
  // Its latest report ({self, participants}); null when none came in time.
  Json report(int ms = 5000);
  // Its report's entry for one participant, or null.
  Json participant(const QString& identity, int ms = 5000);
  // Its report's entry for one participant's track of `source`
  // ("microphone", "screen_share"...), or null.
  Json track(const QString& identity, const QString& source, int ms = 5000);
  // Leaves the room and waits for the process to end.
  void leave();

  // Every event it printed, in order.
  const std::vector<Json>& events() const { return events_; }
  // Whether an event matching all of `fields` came.
  bool saw(const Json& fields) const;
  QStringList errors() const { return errors_; }
  // The identities of the last "speakers" event.
  QStringList speakers() const { return speakers_; }

 private:
  void readLines();

  QProcess process_;
  QByteArray pending_;
  std::vector<Json> events_;
  Json report_;
  bool joined_ = false;
  bool published_ = false;
  bool publishes_ = true;
  QString sid_;
  QString microphone_;
  QStringList errors_;
  QStringList speakers_;
};

}  // namespace kivora::test
