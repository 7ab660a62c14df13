#pragma once
// The small row of icons beside a member of a voice channel: the microphone
// (open or slashed), deafened, camera and screen, then a "live" badge. The
// icons are plain glyphs of the line font in the ambient icon colour; each
// has its own tooltip.
#include <QWidget>
#include <functional>

#include "ui/voice/voice_status.h"

namespace kivora {

class VoiceStatusIcons : public QWidget {
  Q_OBJECT
 public:
  VoiceStatusIcons(VoiceStatus status, std::function<QString(const QString&)> label, double size, bool showMicrophone,
                   QWidget* parent = nullptr);

  void setStatus(VoiceStatus status);
  const VoiceStatus& status() const { return status_; }
  // The text keys of the icons shown, in order ("liveNow" last for the badge).
  QStringList shownKeys() const;
  // The rectangle of each shown item, for tooltips and tests.
  QList<QRectF> itemRects() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent* e) override;

 private:
  QSizeF badgeSize() const;
  QFont badgeFont() const;

  VoiceStatus status_;
  std::function<QString(const QString&)> label_;
  double size_;
  bool showMicrophone_;
};

}  // namespace kivora
