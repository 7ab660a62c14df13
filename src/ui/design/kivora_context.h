#pragma once
// Short access from any view to the application state, translation, the
// theme's colours and palette, and the phone-variant flag. A view finds the
// state provided on itself or an ancestor, else the one provided for the
// whole application.
#include <QString>
#include <functional>
#include "ui/app_context_interface.h"
#include "ui/design/kivora_theme.h"

class QWidget;

namespace kivora {

class KivoraContext {
 public:
  explicit KivoraContext(const QWidget* context) : w_(context) {}

  // The provided state, read without subscribing. Throws std::logic_error
  // when none is provided above the view.
  AppContext& app() const;
  bool hasApp() const { return find(w_) != nullptr; }
  QString t(const QString& key) const { return app().t(key); }
  std::function<QString(const QString&)> translator() const;
  const KColorScheme& colors() const { return theme().colors; }
  KivoraSurfaces surfaces() const { return KivoraSurfaces::of(w_); }
  const KivoraTheme& theme() const { return KivoraTheme::of(w_); }
  bool mobile() const { return theme().mobileMarker; }
  double phoneSize(double desktop, double phone) const { return mobile() ? phone : desktop; }
  // The state's clock; the system clock when no state is provided.
  Clock& clock() const;

  static void provide(QWidget* subtree, AppContext* app);
  static void provideApplication(AppContext* app);
  static AppContext* find(const QWidget* context);

 private:
  const QWidget* w_;
};

// True from the desktop layout's window width (kWindowMetrics.desktopFrom).
bool desktopPopovers(const QWidget* context);

}  // namespace kivora
