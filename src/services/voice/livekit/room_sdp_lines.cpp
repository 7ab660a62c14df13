// What the room reads of a description, per a=mid section: the msid and
// first SSRC of each m-line, the m-lines that no longer send, and whether an
// answer took simulcast on one.
#include <QStringList>

#include "services/voice/livekit/livekit_room.h"

namespace kivora {

namespace {

// Every other line of each a=mid section of a description.
template <typename F>
void eachMidLine(const QString& sdp, F f) {
  QString mid;
  QStringList pending;
  auto flush = [&] {
    if (!mid.isEmpty()) {
      for (const QString& line : pending) f(mid, line);
    }
    mid.clear();
    pending.clear();
  };
  for (const QString& row : sdp.split(QLatin1Char('\n'))) {
    const QString line = row.trimmed();
    if (line.startsWith(QLatin1String("m=")))
      flush();
    else if (line.startsWith(QLatin1String("a=mid:")))
      mid = line.mid(6);
    else
      pending << line;
  }
  flush();
}

}  // namespace

QHash<QString, std::pair<QString, QString>> msidByMid(const QString& sdp) {
  QHash<QString, std::pair<QString, QString>> out;
  eachMidLine(sdp, [&](const QString& mid, const QString& line) {
    if (!line.startsWith(QLatin1String("a=msid:")) || out.contains(mid)) return;
    const QStringList parts = line.mid(7).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() >= 1) out.insert(mid, {parts.value(0), parts.value(1)});
  });
  return out;
}

QHash<QString, qint64> ssrcByMid(const QString& sdp) {
  QHash<QString, qint64> out;
  eachMidLine(sdp, [&](const QString& mid, const QString& line) {
    if (!line.startsWith(QLatin1String("a=ssrc:")) || out.contains(mid)) return;
    bool ok = false;
    const qint64 ssrc = line.mid(7).section(QLatin1Char(' '), 0, 0).toLongLong(&ok);
    if (ok) out.insert(mid, ssrc);
  });
  return out;
}

QSet<QString> idleMids(const QString& sdp) {
  QSet<QString> out;
  eachMidLine(sdp, [&](const QString& mid, const QString& line) {
    if (line == QLatin1String("a=inactive") || line == QLatin1String("a=recvonly")) out.insert(mid);
  });
  return out;
}

bool sectionHasSimulcast(const QString& sdp, const QString& mid) {
  bool found = false;
  eachMidLine(sdp, [&](const QString& section, const QString& line) {
    if (section == mid && line.startsWith(QLatin1String("a=simulcast:"))) found = true;
  });
  return found;
}

}  // namespace kivora
