/*
 * Reads and rewrites session descriptions as lists of text lines. A change splits the text into
 * lines, or into blocks that each begin at an m= line, edits single lines and joins the result
 * with CR LF. Sections are addressed by index, which is the order of their m= lines, or by mid,
 * which does not depend on that order. No state is kept between calls apart from the compiled
 * patterns, and several functions return their input untouched when there is nothing to change.
 */
#include "services/calls/call_sdp.h"

#include <QRegularExpression>
#include <algorithm>
#include <utility>

namespace kivora::call_sdp {

namespace {

// Takes LF and CR LF text alike. Since joined() ends every line with CR LF itself, a final empty
// piece kept here would come out as a blank line at the end.
QStringList linesOf(const QString& sdp) {
  QStringList lines = sdp.split(QLatin1Char('\n'));
  for (QString& line : lines)
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
  // A text that ends with its line break leaves one empty piece behind.
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

QString joined(const QStringList& lines) {
  QString out;
  for (const QString& line : lines) out += line + QStringLiteral("\r\n");
  return out;
}

bool isDirection(const QString& line) {
  return line == QLatin1String("a=sendrecv") || line == QLatin1String("a=sendonly") ||
         line == QLatin1String("a=recvonly") || line == QLatin1String("a=inactive");
}

const QRegularExpression& msidLine() {
  static const QRegularExpression re(QStringLiteral("^a=msid:(\\S+)(?: (\\S+))?"));
  return re;
}

const QRegularExpression& ssrcMsidLine() {
  static const QRegularExpression re(QStringLiteral("^a=ssrc:(\\d+) msid:(\\S+)(?: (\\S+))?"));
  return re;
}

}  // namespace

std::vector<Section> sections(const QString& sdp) {
  std::vector<Section> out;
  for (const QString& line : linesOf(sdp)) {
    if (line.startsWith(QLatin1String("m="))) {
      Section section;
      section.index = static_cast<int>(out.size());
      section.kind = line.mid(2).section(QLatin1Char(' '), 0, 0);
      section.direction = QStringLiteral("sendrecv");
      out.push_back(std::move(section));
      continue;
    }
    // Still in the session part: a direction given there is not passed on to the sections.
    if (out.empty()) continue;
    Section& section = out.back();
    if (line.startsWith(QLatin1String("a=mid:"))) {
      section.mid = line.mid(6).trimmed();
    } else if (isDirection(line)) {
      section.direction = line.mid(2);
    } else if (const QRegularExpressionMatch m = msidLine().match(line); m.hasMatch()) {
      // An a=msid line overwrites ids taken from an earlier a=ssrc line, while an a=ssrc line
      // counts only as long as the track id is empty. An a=msid that names a track therefore wins
      // in either order.
      section.streamId = m.captured(1);
      section.trackId = m.captured(2);
    } else if (const QRegularExpressionMatch s = ssrcMsidLine().match(line);
               s.hasMatch() && section.trackId.isEmpty()) {
      section.streamId = s.captured(2);
      section.trackId = s.captured(3);
    }
  }
  return out;
}

QString withTrackId(const QString& sdp, int index, const QString& streamId, const QString& trackId) {
  const QString msid = streamId + QLatin1Char(' ') + trackId;
  QStringList lines = linesOf(sdp);
  QStringList out;
  int section = -1;
  bool written = false;
  int midAt = -1;
  // Only at a section's end is it known that no a=msid line came. midAt is a position in the
  // output, so the new line lands right after a=mid; a section without a=mid gets nothing added.
  const auto closeSection = [&] {
    if (section == index && !written && midAt >= 0) {
      out.insert(midAt + 1, QStringLiteral("a=msid:") + msid);
      written = true;
    }
  };
  for (const QString& line : lines) {
    if (line.startsWith(QLatin1String("m="))) {
      closeSection();
      ++section;
      midAt = -1;
      out << line;
      continue;
    }
    if (section == index) {
      if (line.startsWith(QLatin1String("a=mid:"))) midAt = static_cast<int>(out.size());
      if (msidLine().match(line).hasMatch()) {
        out << QStringLiteral("a=msid:") + msid;
        written = true;
        continue;
      }
      if (const QRegularExpressionMatch s = ssrcMsidLine().match(line); s.hasMatch()) {
        // The ssrc number is kept and only the ids change. This does not set written, so a section
        // whose ids stand only on a=ssrc lines gets an a=msid line as well.
        out << QStringLiteral("a=ssrc:") + s.captured(1) + QStringLiteral(" msid:") + msid;
        continue;
      }
    }
    out << line;
  }
  // The last section has no m= line after it that would close it.
  closeSection();
  return joined(out);
}

QString withDirection(const QString& sdp, int index, const QString& direction) {
  const bool sends = direction == QLatin1String("sendrecv") || direction == QLatin1String("sendonly");
  QStringList out;
  int section = -1;
  bool written = false;
  int midAt = -1;
  const auto closeSection = [&] {
    if (section == index && !written && midAt >= 0) {
      out.insert(midAt + 1, QStringLiteral("a=") + direction);
      written = true;
    }
  };
  for (const QString& line : linesOf(sdp)) {
    if (line.startsWith(QLatin1String("m="))) {
      closeSection();
      ++section;
      midAt = -1;
      out << line;
      continue;
    }
    if (section == index) {
      if (line.startsWith(QLatin1String("a=mid:"))) midAt = static_cast<int>(out.size());
      if (isDirection(line)) {
        out << QStringLiteral("a=") + direction;
        written = true;
        continue;
      }
      // A line left here would still announce a track that this section no longer sends.
      if (!sends && (line.startsWith(QLatin1String("a=msid:")) || line.startsWith(QLatin1String("a=ssrc:")) ||
                     line.startsWith(QLatin1String("a=ssrc-group:"))))
        continue;
    }
    out << line;
  }
  closeSection();
  return joined(out);
}

QString withMediaBothWays(const QString& sdp) {
  // The indexes come from the original text and stay valid for the edited one, as withDirection()
  // adds, replaces or drops attribute lines but leaves every m= line in place.
  QString out = sdp;
  for (const Section& section : sections(sdp))
    if ((section.kind == QLatin1String("video") || section.kind == QLatin1String("audio")) &&
        section.direction != QLatin1String("sendrecv"))
      out = withDirection(out, section.index, QStringLiteral("sendrecv"));
  return out;
}

// An offered "sendonly" gives "recvonly" even when we have something to send, because the other
// side does not take it. An offered "recvonly" gives "sendonly" when we send and "inactive"
// otherwise.
QString answeredDirection(const QString& offered, bool sending) {
  const bool theySend = offered == QLatin1String("sendrecv") || offered == QLatin1String("sendonly");
  const bool theyTake = offered == QLatin1String("sendrecv") || offered == QLatin1String("recvonly");
  const bool weSend = sending && theyTake;
  if (weSend && theySend) return QStringLiteral("sendrecv");
  if (weSend) return QStringLiteral("sendonly");
  if (theySend) return QStringLiteral("recvonly");
  return QStringLiteral("inactive");
}

std::optional<QString> setupOf(const QString& sdp) {
  for (const QString& line : linesOf(sdp))
    if (line.startsWith(QLatin1String("a=setup:"))) return line.mid(8).trimmed();
  return std::nullopt;
}

QString withSetup(const QString& sdp, const QString& role) {
  QStringList lines = linesOf(sdp);
  for (QString& line : lines)
    if (line.startsWith(QLatin1String("a=setup:"))) line = QStringLiteral("a=setup:") + role;
  return joined(lines);
}

QString iceUfragOf(const QString& sdp) {
  for (const QString& line : linesOf(sdp))
    if (line.startsWith(QLatin1String("a=ice-ufrag:"))) return line.mid(12).trimmed();
  return QString();
}

QString withIceCredentials(const QString& sdp, const QString& ufrag, const QString& pwd) {
  QStringList lines = linesOf(sdp);
  for (QString& line : lines) {
    if (line.startsWith(QLatin1String("a=ice-ufrag:"))) line = QStringLiteral("a=ice-ufrag:") + ufrag;
    if (line.startsWith(QLatin1String("a=ice-pwd:"))) line = QStringLiteral("a=ice-pwd:") + pwd;
  }
  return joined(lines);
}

namespace {

// One section as text. The lines start with its m= line, which is what lets portZero() read the
// front one.
struct Block {
  QString mid;
  QStringList lines;
};

// The session part and the sections as their lines.
std::pair<QStringList, std::vector<Block>> blocksOf(const QString& sdp) {
  QStringList session;
  std::vector<Block> blocks;
  for (const QString& line : linesOf(sdp)) {
    if (line.startsWith(QLatin1String("m=")))
      blocks.push_back(Block{QString(), {line}});
    else if (blocks.empty())
      session << line;
    else {
      blocks.back().lines << line;
      if (line.startsWith(QLatin1String("a=mid:"))) blocks.back().mid = line.mid(6).trimmed();
    }
  }
  return {session, blocks};
}

// The port is the second field of the m= line: "m=audio 0 UDP/TLS/RTP/SAVPF 111" gives "0".
bool portZero(const Block& block) { return block.lines.front().section(QLatin1Char(' '), 1, 1) == QLatin1String("0"); }

bool hasLine(const Block& block, QLatin1String line) { return block.lines.contains(QString(line)); }

}  // namespace

// Walks the previous sections first to fix their order, then appends what is new. With previous
// mids 0 and 1 and an offer of 0 and 2, the result is 0, 1, 2: block 0 from the offer, 1 from the
// previous text and 2 at the end. Offer and answer sections are matched by position, so a changed
// order would pair the wrong media.
QString offerKeepingSections(const QString& offer, const QString& previous) {
  auto [session, fresh] = blocksOf(offer);
  const std::vector<Block> before = blocksOf(previous).second;
  if (before.empty()) return offer;
  std::vector<Block> out;
  QStringList taken;
  for (const Block& old : before) {
    const auto found = std::find_if(fresh.begin(), fresh.end(), [&](const Block& b) { return b.mid == old.mid; });
    Block block = found != fresh.end() ? *found : old;
    if (found == fresh.end()) {
      // The copied block may hold a role settled in the last round, while an offer leaves that
      // choice to the answerer.
      for (QString& line : block.lines)
        if (line.startsWith(QLatin1String("a=setup:"))) line = QStringLiteral("a=setup:actpass");
    }
    // Only a section that had a port before gets one back: "m=video 0 ..." becomes "m=video 9
    // ...". One that was at port 0 already stays as it is.
    if (portZero(block) && !portZero(old) && !hasLine(block, QLatin1String("a=bundle-only"))) {
      QStringList parts = block.lines.front().split(QLatin1Char(' '));
      parts[1] = QStringLiteral("9");
      block.lines.front() = parts.join(QLatin1Char(' '));
    }
    taken << block.mid;
    out.push_back(std::move(block));
  }
  for (Block& block : fresh) {
    if (taken.contains(block.mid)) continue;
    // Without this mark, port 0 on a new section would read as a rejection.
    if (portZero(block) && !hasLine(block, QLatin1String("a=bundle-only")))
      block.lines << QStringLiteral("a=bundle-only");
    taken << block.mid;
    out.push_back(std::move(block));
  }
  QStringList lines;
  for (const QString& line : session) {
    // The group is rebuilt in output order, so that a section restored from the previous text is
    // bundled too.
    if (line.startsWith(QLatin1String("a=group:BUNDLE")))
      lines << QStringLiteral("a=group:BUNDLE ") + taken.join(u' ');
    else
      lines << line;
  }
  for (const Block& block : out) lines << block.lines;
  return joined(lines);
}

std::optional<int> indexOfMid(const QString& sdp, const QString& mid) {
  for (const Section& section : sections(sdp))
    if (section.mid == mid) return section.index;
  return std::nullopt;
}

QString withBundledCredentials(const QString& sdp) {
  auto [session, blocks] = blocksOf(sdp);
  QStringList group;
  for (const QString& line : session) {
    if (!line.startsWith(QLatin1String("a=group:BUNDLE"))) continue;
    group = line.mid(14).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    break;
  }
  if (group.isEmpty()) return sdp;
  // Gives the whole line with its prefix, so that it can replace another section's line as it
  // stands.
  const auto credential = [](const Block& block, QLatin1String prefix) {
    for (const QString& line : block.lines)
      if (line.startsWith(prefix)) return line;
    return QString();
  };
  QString ufrag;
  QString pwd;
  for (const QString& mid : group) {
    const auto tagged = std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) { return b.mid == mid; });
    if (tagged == blocks.end()) continue;
    // Both lines come from the same section at each step, and a section with only one of them does
    // not end the search. A user fragment is thus not paired with another section's password.
    ufrag = credential(*tagged, QLatin1String("a=ice-ufrag:"));
    pwd = credential(*tagged, QLatin1String("a=ice-pwd:"));
    if (!ufrag.isEmpty() && !pwd.isEmpty()) break;
  }
  if (ufrag.isEmpty() || pwd.isEmpty()) return sdp;
  bool changed = false;
  for (Block& block : blocks) {
    for (QString& line : block.lines) {
      QString wanted = line;
      if (line.startsWith(QLatin1String("a=ice-ufrag:"))) wanted = ufrag;
      if (line.startsWith(QLatin1String("a=ice-pwd:"))) wanted = pwd;
      if (wanted == line) continue;
      line = wanted;
      changed = true;
    }
  }
  // Returning the input itself keeps its line endings when all sections already agree.
  if (!changed) return sdp;
  QStringList lines = session;
  for (const Block& block : blocks) lines << block.lines;
  return joined(lines);
}

}  // namespace kivora::call_sdp

namespace kivora::call_sdp {

std::optional<DataSection> dataSectionOf(const QString& sdp) {
  for (const Block& block : blocksOf(sdp).second) {
    // The first data section decides: if it has no mid the result is none, even when a later one
    // has one.
    if (!block.lines.front().startsWith(QLatin1String("m=application "))) continue;
    if (block.mid.isEmpty()) return std::nullopt;
    return DataSection{block.mid, !portZero(block) || hasLine(block, QLatin1String("a=bundle-only"))};
  }
  return std::nullopt;
}

QString withMidRenamed(const QString& sdp, const QString& from, const QString& to) {
  // A space in the new mid would split it into two entries on the a=group line.
  if (from.isEmpty() || to.isEmpty() || from == to || to.contains(QLatin1Char(' '))) return sdp;
  auto [session, blocks] = blocksOf(sdp);
  // The binding is captured by name: clang before 16 cannot capture a
  // structured binding in a lambda (the fuzz build compiles this file).
  const auto named = [&sections = blocks](const QString& mid) {
    return std::count_if(sections.begin(), sections.end(), [&](const Block& b) { return b.mid == mid; });
  };
  // A mid names one section: one the text already has for something else
  // is no new name, and an ambiguous one is not renamed.
  if (named(from) != 1 || named(to) != 0) return sdp;
  for (Block& block : blocks) {
    if (block.mid != from) continue;
    for (QString& line : block.lines)
      if (line.startsWith(QLatin1String("a=mid:"))) line = QStringLiteral("a=mid:") + to;
  }
  for (QString& line : session) {
    if (!line.startsWith(QLatin1String("a=group:"))) continue;
    QStringList parts = line.split(QLatin1Char(' '));
    // Starts at 1 to leave the "a=group:BUNDLE" part alone. Whole entries are compared, so
    // renaming 1 does not touch 10.
    for (qsizetype i = 1; i < parts.size(); ++i)
      if (parts[i] == from) parts[i] = to;
    line = parts.join(QLatin1Char(' '));
  }
  QStringList lines = session;
  for (const Block& block : blocks) lines << block.lines;
  return joined(lines);
}

}  // namespace kivora::call_sdp
