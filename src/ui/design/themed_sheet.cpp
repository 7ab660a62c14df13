#include "ui/design/themed_sheet.h"

#include <QEvent>
#include <QWidget>
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"

namespace kivora {

namespace {

// Lives as the widget's child, so it goes with the widget and so does its
// connection to the theme's notifier.
class ThemedSheet : public QObject {
 public:
  ThemedSheet(QWidget* widget, KSheetBuilder build) : QObject(widget), widget_(widget), build_(std::move(build)) {
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, &ThemedSheet::apply);
    widget->installEventFilter(this);
  }

  void setBuilder(KSheetBuilder build) { build_ = std::move(build); }

  void apply() {
    const QString sheet = build_ ? build_(KivoraTheme::of(widget_)) : QString();
    // Setting a sheet re-polishes the widget; an unchanged one is left be.
    if (widget_->styleSheet() != sheet) widget_->setStyleSheet(sheet);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Placed under another subtree, the widget may be under another theme.
    if (watched == widget_ && event->type() == QEvent::ParentChange) apply();
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* widget_;
  KSheetBuilder build_;
};

ThemedSheet* sheetOf(QWidget* widget) {
  for (QObject* child : widget->children())
    if (auto* sheet = dynamic_cast<ThemedSheet*>(child)) return sheet;
  return nullptr;
}

}  // namespace

void setThemedStyleSheet(QWidget* widget, KSheetBuilder build) {
  if (!widget) return;
  ThemedSheet* sheet = sheetOf(widget);
  if (sheet)
    sheet->setBuilder(std::move(build));
  else
    sheet = new ThemedSheet(widget, std::move(build));
  sheet->apply();
}

void setThemedTextColor(QWidget* widget, KColorRole role) {
  setThemedStyleSheet(widget, [role = std::move(role)](const KivoraTheme& theme) {
    return QStringLiteral("color: %1;").arg(cssColor(role(theme)));
  });
}

void refreshThemedStyleSheet(QWidget* widget) {
  if (!widget) return;
  if (ThemedSheet* sheet = sheetOf(widget)) sheet->apply();
}

}  // namespace kivora
