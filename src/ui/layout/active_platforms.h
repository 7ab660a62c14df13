#pragma once
// The row of platforms a person is active on (mobile, web, desktop), from
// their presence; nothing, and no space, when none is reported.
#include <QStringList>
#include <QWidget>
#include "ui/design/kivora_icons.h"

class QHBoxLayout;

namespace kivora {

class AppContext;

// The categories the presence of `userId` reports, in order of first
// appearance: "android", "ios" and "mobile" count as "mobile", "web" as
// "web", "windows", "macos", "linux" and "desktop" as "desktop"; other names
// are ignored. Empty for an invisible or offline presence.
QStringList activePlatformCategories(const AppContext& state, const QString& userId);

class ActivePlatforms : public QWidget {
  Q_OBJECT
 public:
  explicit ActivePlatforms(const QString& userId, QWidget* parent = nullptr);

  const QStringList& categories() const { return categories_; }
  // The glyph of a category's icon.
  static KLineGlyph glyphFor(const QString& category);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void changeEvent(QEvent* e) override;

 private:
  void rebuild();
  void listen();

  QString userId_;
  QStringList categories_;
  QHBoxLayout* row_;
  QObject* listening_ = nullptr;
};

}  // namespace kivora
