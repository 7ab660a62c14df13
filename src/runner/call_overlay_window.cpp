/*
 * Draws the call's people in a frameless tool window and keeps it in the top right of the work
 * area. show() stores the list, creates the panel when there is none, then fills, sizes and places
 * it; hide() deletes the panel, so the next show() builds a new one. The panel has no parent,
 * which leaves its deletion to CallOverlayWindow, and panel_ turns null once it is gone.
 */
#include "runner/call_overlay_window.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <cmath>

#include "runner/engine_window.h"

namespace kivora {

namespace {

const QColor kOverlayBackground(21, 27, 34);
const QColor kOverlayHeader(242, 207, 102);
const QColor kOverlaySpeaking(145, 227, 172);
const QColor kOverlayMuted(255, 173, 165);
const QColor kOverlayIdle(123, 141, 154);
const QColor kOverlayName(244, 244, 236);
// The theme's text face at 14 pixels, medium weight.
const QString kOverlayFace = QStringLiteral("SourceSans3");
constexpr int kOverlayFacePixels = 14;

}  // namespace

class CallOverlayPanel : public QWidget {
 public:
  CallOverlayPanel()
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QStringLiteral("call-overlay-window"));
    setWindowTitle(QStringLiteral("Kivora"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setWindowOpacity(CallOverlayWindow::kOpacity / 255.0);
  }

  void setPeople(QList<OverlayPerson> people) {
    people_ = std::move(people);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), kOverlayBackground);
    QFont font(kOverlayFace);
    font.setPixelSize(kOverlayFacePixels);
    font.setWeight(QFont::Medium);
    p.setFont(font);
    const int right = width();
    p.setPen(kOverlayHeader);
    p.drawText(QRect(14, 8, right - 10 - 14, 32 - 8), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QStringLiteral("Kivora"));
    const QFontMetrics metrics(font);
    for (int k = 0; k < people_.size(); ++k) {
      const OverlayPerson& person = people_[k];
      // y is the lower edge of the row's mark: 57 for the first row, 91 for the second. The name
      // box starts 17 above it, so the first name lies between 40 and 68.
      const int y = 57 + CallOverlayWindow::kRowHeight * k;
      // Speaking wins over muted.
      const QColor mark = person.speaking ? kOverlaySpeaking : person.muted ? kOverlayMuted : kOverlayIdle;
      p.fillRect(QRect(14, y - 8, 8, 8), mark);
      const QRect nameBox(32, y - 17, right - 12 - 32, 28);
      p.setPen(kOverlayName);
      // Plain text: an ampersand is drawn as it is, a long name ends in an
      // ellipsis.
      p.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                 metrics.elidedText(person.name, Qt::ElideRight, nameBox.width()));
    }
  }

 private:
  QList<OverlayPerson> people_;
};

CallOverlayWindow::CallOverlayWindow() = default;

CallOverlayWindow::~CallOverlayWindow() { hide(); }

bool CallOverlayWindow::available() {
  // The prefix also matches names such as wayland-egl; a client running through XWayland reports
  // xcb and can show the panel.
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool CallOverlayWindow::show(QList<OverlayPerson> people) {
  if (people.size() > kMaxPeople) people = people.mid(0, kMaxPeople);
  // Stored before the checks below, so people() and count() hold the list even when the answer is
  // false.
  people_ = std::move(people);
  if (!available()) return false;
  if (!panel_) panel_ = new CallOverlayPanel;
  panel_->setPeople(people_);
  QScreen* screen = panel_->screen() ? panel_->screen() : QGuiApplication::primaryScreen();
  if (!screen) return false;
  const QRect work = screen->availableGeometry();
  // The floor keeps the division below away from zero. A ratio of 2 gives a logical margin of 10,
  // a ratio of 1.5 gives 13.
  const double scale = std::max(0.01, screen->devicePixelRatio());
  // The margins stay 20 physical pixels whatever the scale.
  const int margin = static_cast<int>(std::lround(kMarginPhysical / scale));
  const QSize size(kWidth, heightFor(people_.size()));
  panel_->setFixedSize(size);
  // QRect::right() is the last column inside, hence the + 1: a work area 1920 wide from 0, at
  // scale 1, puts the panel at 1640.
  panel_->move(work.right() + 1 - size.width() - margin, work.top() + margin);
  panel_->show();
  panel_->update();
  return true;
}

void CallOverlayWindow::hide() {
  people_.clear();
  if (panel_) {
    panel_->hide();
    delete panel_.data();
  }
}

bool CallOverlayWindow::isVisible() const { return panel_ && panel_->isVisible(); }

QWidget* CallOverlayWindow::window() const { return panel_.data(); }

}  // namespace kivora
