#pragma once
// The standard text button: filled, or outlined when secondary, with an
// optional 16 px icon before the translated label. Without an action it is
// disabled. It moves on hover and press (MicroMotion).
#include <QPushButton>
#include <functional>
#include <optional>
#include "ui/kit/k_icon_data.h"

namespace kivora {

class MicroMotion;

class KButton : public QPushButton {
  Q_OBJECT
 public:
  struct Options {
    std::optional<KIconData> icon;
    bool secondary = false;
  };

  KButton(const QString& labelKey, std::function<void()> onPressed, Options options, QWidget* parent = nullptr);
  KButton(const QString& labelKey, std::function<void()> onPressed, QWidget* parent = nullptr)
      : KButton(labelKey, std::move(onPressed), Options{}, parent) {}

  const QString& labelKey() const { return key_; }
  bool secondary() const { return options_.secondary; }
  MicroMotion* motion() const { return motion_; }
  void setOnPressed(std::function<void()> onPressed);
  // Looks the label up again (after a change of language).
  void retranslate();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* e) override;
  // Texts resolve again when shown: a control built before it was placed
  // under its state's view finds the state then.
  void showEvent(QShowEvent* e) override;

 private:
  QSize contentSize() const;

  QString key_;
  std::function<void()> onPressed_;
  Options options_;
  MicroMotion* motion_;
};

}  // namespace kivora
