#pragma once
// The standard text button: filled, or outlined when secondary, with an
// optional 16 px icon before the translated label. Without an action it is
// disabled. It moves on hover and press (MicroMotion). Enter and Space press
// it; keyboard focus shows as a ring in the theme's focus colour. A row too
// narrow for the whole label gets the label with an ellipsis; layouts that
// can grow always give it the whole label.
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

  // The label as the button draws it at its present width.
  QString shownLabel() const;
  // True while the focus came by keyboard; a click gives the focus without
  // the ring.
  bool showsFocusRing() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  // Texts resolve again when shown: a control built before it was placed
  // under its state's view finds the state then.
  void showEvent(QShowEvent* e) override;

 private:
  QSize contentSize() const;
  QRect labelRoom() const;

  QString key_;
  std::function<void()> onPressed_;
  Options options_;
  MicroMotion* motion_;
  bool keyboardFocus_ = false;
};

}  // namespace kivora
