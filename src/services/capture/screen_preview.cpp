/*
 * Packs a still picture and its source id into a packet, unpacks received packets and caches
 * accepted pictures. Encoding, decoding and the cache share one PNG header check, so the same
 * limits hold on each path. Reading hides an expired entry without removing it; accept and retain
 * purge, so size() can still count it.
 */
#include "services/capture/screen_preview.h"

#include <QStringDecoder>
#include <stdexcept>

namespace kivora {

namespace {
// The caller must ensure that at + 3 is inside the array. The cast through uchar stops bytes from
// 0x80 up from sign-extending over the higher ones.
quint32 bigEndian32(const QByteArray& b, int at) {
  return (static_cast<quint32>(static_cast<uchar>(b[at])) << 24) |
         (static_cast<quint32>(static_cast<uchar>(b[at + 1])) << 16) |
         (static_cast<quint32>(static_cast<uchar>(b[at + 2])) << 8) |
         static_cast<quint32>(static_cast<uchar>(b[at + 3]));
}
}  // namespace

bool ScreenPreview::validPng(const QByteArray& b) {
  // 33 bytes hold the signature (8) and a whole IHDR chunk (4 + 4 + 13 + 4), so the reads below,
  // up to offset 23, stay in range.
  if (b.size() < 33 || b.size() > 12288) return false;
  static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
  if (!b.startsWith(signature)) return false;
  if (bigEndian32(b, 8) != 13) return false;
  if (b.mid(12, 4) != QByteArrayLiteral("IHDR")) return false;
  const quint32 width = bigEndian32(b, 16);
  const quint32 height = bigEndian32(b, 20);
  return width >= 1 && width <= 256 && height >= 1 && height <= 256;
}

QByteArray ScreenPreview::encode() const {
  const QByteArray id = sourceId.toUtf8();
  if (id.isEmpty() || id.size() > 128 || !validPng(png)) throw std::invalid_argument("Invalid screen thumbnail");
  QByteArray out("KP", 2);
  out.append(char(1));
  out.append(static_cast<char>(id.size()));
  out.append(id);
  out.append(png);
  return out;
}

std::optional<ScreenPreview> ScreenPreview::decode(const QByteArray& b) {
  if (b.size() < kMinPacket || b.size() > kMaxPacket) return std::nullopt;
  if (b[0] != 'K' || b[1] != 'P' || b[2] != 1) return std::nullopt;
  const int n = static_cast<uchar>(b[3]);
  // 37 is the 4-byte head plus the smallest PNG, 33: an id of one byte needs 38 bytes, which is
  // kMinPacket.
  if (n < 1 || n > 128 || b.size() < n + 37) return std::nullopt;
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString id = utf8.decode(QByteArrayView(b.constData() + 4, n));
  if (utf8.hasError()) return std::nullopt;
  QByteArray png = b.mid(4 + n);
  if (!validPng(png)) return std::nullopt;
  return ScreenPreview{id, std::move(png)};
}

std::optional<QByteArray> ScreenPreviewCache::get(const QString& owner, const QString& sourceId) const {
  auto it = entries_.constFind(Key{owner, sourceId});
  if (it == entries_.constEnd() || clock_->nowMs() - it->atMs >= kLifetimeMs) return std::nullopt;
  return it->png;
}

bool ScreenPreviewCache::accept(const QString& owner, const ScreenPreview& preview, bool allowed) {
  if (!allowed || owner.isEmpty() || !ScreenPreview::validPng(preview.png)) return false;
  const qint64 now = clock_->nowMs();
  const Key key{owner, preview.sourceId};
  if (auto it = entries_.constFind(key); it != entries_.constEnd() && now - it->atMs < kMinIntervalMs) return false;
  entries_.removeIf([now](const auto& e) { return now - e.value().atMs >= kLifetimeMs; });
  // Counted after the purge, so expired entries take no place. A known key may replace its picture
  // even when all 32 places are used.
  if (!entries_.contains(key) && entries_.size() >= kMaxEntries) return false;
  // A private copy: the packet's buffer is not kept alive by the cache.
  QByteArray copy(preview.png.constData(), preview.png.size());
  entries_.insert(key, Entry{now, std::move(copy)});
  return true;
}

void ScreenPreviewCache::retain(const std::function<bool(const QString&, const QString&)>& test) {
  const qint64 now = clock_->nowMs();
  // The lifetime is checked first, so test is not called for expired entries.
  entries_.removeIf(
      [&](const auto& e) { return now - e.value().atMs >= kLifetimeMs || !test(e.key().first, e.key().second); });
}

void ScreenPreviewCache::removeOwner(const QString& owner) {
  entries_.removeIf([&](const auto& e) { return e.key().first == owner; });
}

}  // namespace kivora
