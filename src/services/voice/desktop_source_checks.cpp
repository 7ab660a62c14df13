/*
 * Confirms that a source id still stands for one real capture source. Both require functions
 * refuse a blank id first, then await a new listing through listed() and throw unless
 * namesExactlyOneSource() agrees. acceptedThumbnail() works on a list the caller already has and
 * answers with an empty array instead of throwing.
 */
#include "services/voice/desktop_source_checks.h"

#include <stdexcept>

namespace kivora {

namespace {

constexpr qsizetype kThumbnailLimit = 204'800;

QCoro::Task<std::vector<DesktopCaptureSource>> listed(DesktopSourceListing listing) {
  // An unset listing function counts as an empty list, so the check that follows fails with its
  // own message.
  if (!listing) co_return std::vector<DesktopCaptureSource>{};
  QCoro::Task<std::vector<DesktopCaptureSource>> reading = listing();
  std::vector<DesktopCaptureSource> sources = co_await std::move(reading);
  co_return sources;
}

}  // namespace

bool namesExactlyOneSource(const std::vector<DesktopCaptureSource>& sources, const QString& sourceId) {
  int matches = 0;
  bool capturable = false;
  // Runs to the end so that duplicates count: two entries with the same id give 2 matches, and the
  // answer is false.
  for (const DesktopCaptureSource& source : sources) {
    if (source.id != sourceId) continue;
    ++matches;
    capturable = source.type == QLatin1String("screen") || source.type == QLatin1String("window");
  }
  return matches == 1 && capturable;
}

QByteArray acceptedThumbnail(const std::vector<DesktopCaptureSource>& sources, const QString& sourceId) {
  for (const DesktopCaptureSource& source : sources) {
    if (source.id != sourceId) continue;
    const QByteArray& bytes = source.thumbnail;
    // Size comes first, because the next test reads bytes 0 and 1.
    if (bytes.size() <= 2 || bytes.size() >= kThumbnailLimit) return QByteArray();
    if (static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xD8)
      return QByteArray();
    return bytes;
  }
  return QByteArray();
}

QCoro::Task<void> requireScreenAudioSource(DesktopSourceListing listing, QString sourceId) {
  if (sourceId.trimmed().isEmpty()) throw std::logic_error("Shared audio requires an explicitly selected source");
  auto reading = listed(listing);
  const std::vector<DesktopCaptureSource> sources = co_await std::move(reading);
  if (!namesExactlyOneSource(sources, sourceId))
    throw std::logic_error("Shared audio requires an explicitly selected source");
}

QCoro::Task<void> requireAdditionalDesktopSource(DesktopSourceListing listing, QString sourceId) {
  if (sourceId.trimmed().isEmpty()) throw std::invalid_argument("An exact screen or window is required");
  auto reading = listed(listing);
  const std::vector<DesktopCaptureSource> sources = co_await std::move(reading);
  if (!namesExactlyOneSource(sources, sourceId))
    throw std::invalid_argument("The selected screen or window is no longer available");
}

}  // namespace kivora
