#pragma once
// The application root's theme duty: picks the memoised theme from the
// state's settings (brightness, language, "high_contrast", "compact", the
// text size, "reduce_motion") and puts it in force, cross-fading the window
// over 200 ms when the brightness changes.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include "ui/app_context_interface.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/kivora_tokens.h"

class QApplication;
class QLabel;

namespace kivora {

class ClockAnimation;

// The brightness a theme mode names; "system" follows the platform palette
// the application started with.
Brightness brightnessFor(const QString& themeMode, Brightness platform);

class ThemeController : public QObject {
  Q_OBJECT
 public:
  static constexpr int crossFadeMs = kMotionMetrics.themeFadeMs;

  ThemeController(QApplication& app, AppContext& state, QObject* parent = nullptr);

  // The window whose contents cross-fade.
  void setWindow(QWidget* window) { window_ = window; }
  // Re-reads the state and applies the theme; cheap when nothing changed.
  void refresh();

  const KivoraTheme& current() const { return *current_; }
  bool fading() const;

 private:
  void crossFade();

  QApplication& app_;
  // The context goes with the view that made it, possibly before this.
  QPointer<AppContext> state_;
  QPointer<QWidget> window_;
  const KivoraTheme* current_ = nullptr;
  KTextScaler scaler_;
  Brightness platform_ = Brightness::dark;
  QPointer<QLabel> fadeOverlay_;
  ClockAnimation* fade_ = nullptr;
};

}  // namespace kivora
