#pragma once
// The checks that a shared screen (and its sound) is one the person picked:
// the desktop's capture sources are listed again and the id must name
// exactly one screen or window among them. The listing comes from the
// engine that captures.
#include <QByteArray>
#include <QSize>
#include <QString>
#include <functional>
#include <vector>
#include <qcoro/qcorotask.h>

#include "platform/desktop_sources.h"

namespace kivora {

// The thumbnail size every listing asks for.
inline constexpr QSize kDesktopThumbnailSize(480, 270);

using DesktopSourceListing = std::function<QCoro::Task<std::vector<DesktopCaptureSource>>()>;

// Exactly one listed source has this id, and it is a screen or a window.
bool namesExactlyOneSource(const std::vector<DesktopCaptureSource>& sources, const QString& sourceId);

// The first listed source of that id's thumbnail when it is a JPEG (begins
// 0xFF 0xD8) longer than 2 and shorter than 204,800 bytes; else empty.
QByteArray acceptedThumbnail(const std::vector<DesktopCaptureSource>& sources, const QString& sourceId);

// std::logic_error "Shared audio requires an explicitly selected source"
// unless the id is not blank and names exactly one listed source.
QCoro::Task<void> requireScreenAudioSource(DesktopSourceListing listing, QString sourceId);

// std::invalid_argument "An exact screen or window is required" for a blank
// id, "The selected screen or window is no longer available" unless it
// names exactly one listed source.
QCoro::Task<void> requireAdditionalDesktopSource(DesktopSourceListing listing, QString sourceId);

}  // namespace kivora
