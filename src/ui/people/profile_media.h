#pragma once
// Avatar and banner pictures made ready for upload: checked, framed (a
// square for an avatar, a 3:1 band for a banner), scaled and encoded as PNG
// in a background worker. The framing dialog of the photo editor replaces
// cropProfileMedia when it arrives; until then the picture is framed around
// its centre at zoom 1.
#include <QByteArray>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace kivora {

constexpr qint64 kProfileImageLimit = 10'485'760;

struct ProfileMedia {
  QByteArray bytes;
  QString fileName;

  // Fails with std::runtime_error whose message is the text key
  // "profileImageSize" (empty or over 10 MiB) or "profileImageInvalid" (not
  // a picture, or too large in pixels).
  static QCoro::Task<ProfileMedia> prepare(QByteArray bytes, bool banner, double x = 0.5, double y = 0.5,
                                           double zoom = 1);
};

// The framing the user confirms; none when dismissed.
QCoro::Task<std::optional<ProfileMedia>> cropProfileMedia(QWidget* context, QByteArray bytes, bool banner);

}  // namespace kivora
