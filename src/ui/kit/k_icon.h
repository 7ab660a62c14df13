#pragma once
// The icon button: an icon with a translated tooltip, announced as one
// button that is enabled exactly when it has an action.
#include <QAbstractButton>
#include <QColor>
#include <functional>
#include <optional>
#include "ui/design/kivora_tokens.h"
#include "ui/kit/k_icon_data.h"

namespace kivora {

class MicroMotion;

class KIcon : public QAbstractButton {
  Q_OBJECT
 public:
  struct Options {
    bool primary = false;
    std::optional<QColor> color;
    double size = kIconMetrics.buttonSize;
  };

  KIcon(KIconData icon, const QString& tooltipKey, std::function<void()> onPressed, Options options,
        QWidget* parent = nullptr);
  KIcon(KIconData icon, const QString& tooltipKey, std::function<void()> onPressed, QWidget* parent = nullptr)
      : KIcon(std::move(icon), tooltipKey, std::move(onPressed), Options{}, parent) {}

  // The size the icon is drawn at: the phone size under the phone theme when
  // the size is the default one, else the given size.
  double iconSize() const;
  // The tint: the given colour, else primary when asked, else the icon
  // button's own colour.
  QColor iconColor() const;
  MicroMotion* motion() const { return motion_; }
  void setIcon(KIconData icon);
  const KIconData& icon() const { return icon_; }
  const QString& tooltipKey() const { return tooltipKey_; }
  // A tint of its own, or none for the usual one.
  void setColor(std::optional<QColor> color);
  void setOnPressed(std::function<void()> onPressed);
  void retranslate();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* e) override;
  // Texts resolve again when shown: a control built before it was placed
  // under its state's view finds the state then.
  void showEvent(QShowEvent* e) override;

 private:
  KIconData icon_;
  QString tooltipKey_;
  std::function<void()> onPressed_;
  Options options_;
  MicroMotion* motion_;
};

}  // namespace kivora
