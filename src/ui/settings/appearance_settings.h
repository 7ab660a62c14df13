#pragma once
// The colour theme chosen on painted previews, the compact layout, the text
// size and link previews.
#include <QAbstractButton>

#include "ui/settings/settings_panel.h"

namespace kivora {

class KWrapLayout;
class ToggleRow;

// A card of one theme: its painted miniature window over its name.
class ThemeCard : public QAbstractButton {
  Q_OBJECT
 public:
  ThemeCard(QString theme, bool selected, QWidget* parent = nullptr);
  const QString& theme() const { return theme_; }
  bool selected() const { return selected_; }
  QSize sizeHint() const override;
  void setCardWidth(int width);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString theme_;
  bool selected_;
  int width_;
};

// The card width for the width the row of cards has.
int themeCardWidth(int available);

class AppearanceSettings : public SettingsPanel {
  Q_OBJECT
 public:
  explicit AppearanceSettings(SettingsPanelDeps deps, QWidget* parent = nullptr);
  QList<ThemeCard*> cards() const;
  ToggleRow* compact() const { return compact_; }

 protected:
  void build(QWidget* content, QVBoxLayout* column) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  ToggleRow* compact_ = nullptr;
};

}  // namespace kivora
