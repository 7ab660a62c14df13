#include "services/calls/polite_peer.h"

#include <QByteArray>

namespace kivora {

namespace {

// A peerIdNumber integer as sign and digits without leading zeros; zero has no
// sign. Anything else reads as zero.
struct PeerIdNumber {
  bool negative = false;
  QStringView digits;
};

PeerIdNumber peerIdNumber(const QString& text) {
  QStringView view(text);
  bool negative = false;
  if (view.startsWith(QLatin1Char('-'))) {
    negative = true;
    view = view.mid(1);
  }
  if (view.isEmpty()) return {};
  for (QChar c : view)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return {};
  qsizetype start = 0;
  while (start < view.size() - 1 && view[start] == QLatin1Char('0')) ++start;
  view = view.mid(start);
  if (view == QLatin1String("0")) return {};
  return {negative, view};
}

// -1, 0 or 1 as |a| is smaller, equal or larger than |b|: the longer number
// is the larger one, equal lengths compare digit by digit.
int compareIdMagnitude(QStringView a, QStringView b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int order = a.compare(b);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

int compareIdNumbers(const PeerIdNumber& a, const PeerIdNumber& b) {
  if (a.negative != b.negative) return a.negative ? -1 : 1;
  const int magnitude = compareIdMagnitude(a.digits, b.digits);
  return a.negative ? -magnitude : magnitude;
}

}  // namespace

bool politePeer(const QString& a, const QString& b) {
  const int order = compareIdNumbers(peerIdNumber(a), peerIdNumber(b));
  if (order != 0) return order < 0;
  return a.toUtf8() < b.toUtf8();
}

}  // namespace kivora
