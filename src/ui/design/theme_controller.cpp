/*
 * Picks the theme from the user's settings and the platform brightness, puts it in force and fades
 * between light and dark. refresh() stops early when neither the theme nor the text scale differs
 * from what is in force. On a change of brightness crossFade() first lays a picture of the old
 * look over the window, which the clock animation thins out until it is deleted.
 */
#include "ui/design/theme_controller.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPalette>
#include "ui/design/clock_animation.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_style.h"

namespace kivora {

Brightness brightnessFor(const QString& themeMode, Brightness platform) {
  if (themeMode == QLatin1String("light")) return Brightness::light;
  if (themeMode == QLatin1String("dark")) return Brightness::dark;
  return platform;
}

ThemeController::ThemeController(QApplication& app, AppContext& state, QObject* parent)
    : QObject(parent), app_(app), state_(&state) {
  // Lightness runs from 0 to 255 and only values above 128 count as light, so a #808080 window, at
  // exactly 128, gives dark.
  const QColor window = QGuiApplication::palette().color(QPalette::Window);
  platform_ = window.lightness() > 128 ? Brightness::light : Brightness::dark;
  fade_ = new ClockAnimation(state.clock(), this);
  connect(fade_, &ClockAnimation::ticked, this, [this](double v) {
    if (!fadeOverlay_) return;
    if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(fadeOverlay_->graphicsEffect())) e->setOpacity(1.0 - v);
  });
  connect(fade_, &ClockAnimation::finished, this, [this] {
    if (fadeOverlay_) fadeOverlay_->deleteLater();
  });
}

bool ThemeController::fading() const { return fadeOverlay_ && fade_->running(); }

void ThemeController::refresh() {
  if (!state_) return;
  // Set ahead of the early return below, so a change of this setting alone still gets through.
  KMotion::setUserReduceMotion(isTrue(state_->setting(QStringLiteral("reduce_motion"))));
  const Json compact = state_->setting(QStringLiteral("compact"));
  const bool contrast = isTrue(state_->setting(QStringLiteral("high_contrast")));
  const Brightness b = brightnessFor(state_->themeMode(), platform_);
  const KivoraTheme& theme =
      kivoraTheme(b, state_->language(), false,
                  compact.is_boolean() ? std::optional<bool>(compact.get<bool>()) : std::nullopt, contrast);
  const std::optional<QString> sizeName =
      state_->textSize().isEmpty() ? std::nullopt : std::optional<QString>(state_->textSize());
  const KTextScaler scaler = textSizeScaler(parseTextSize(sizeName));
  // The theme is compared by address, which relies on equal settings yielding the same memoised
  // object.
  if (current_ == &theme && scaler == scaler_) return;
  const bool brightnessChanged = current_ && current_->colors.brightness != theme.colors.brightness;
  // Must come before applyKivoraTheme, or the grabbed picture would already show the new look.
  if (brightnessChanged) crossFade();
  current_ = &theme;
  scaler_ = scaler;
  applyKivoraTheme(app_, theme, scaler);
}

void ThemeController::crossFade() {
  const int ms = KMotion::of(window_, crossFadeMs);
  if (!window_ || !window_->isVisible() || ms == 0) return;
  // Deletion waits for the event loop, so the grab below still includes a half-faded overlay and
  // the new fade starts from what is on screen.
  if (fadeOverlay_) fadeOverlay_->deleteLater();
  // The old look stays on top as a picture and fades out over the new one.
  auto* overlay = new QLabel(window_);
  overlay->setPixmap(window_->grab());
  overlay->setGeometry(window_->rect());
  overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* effect = new QGraphicsOpacityEffect(overlay);
  effect->setOpacity(1.0);
  overlay->setGraphicsEffect(effect);
  overlay->show();
  overlay->raise();
  fadeOverlay_ = overlay;
  fade_->start(ms);
}

}  // namespace kivora
