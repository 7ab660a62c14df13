#pragma once
// The frame every block of the home page sits in (PulseCard), and the hover
// tile the live, voice-room and trending-server cards are drawn on
// (PulseTile). Both keep only their hover flag.
#include <QAbstractButton>
#include <QFrame>
#include <functional>

#include "ui/kit/k_icon_data.h"

class QLabel;

namespace kivora {

class KAdaptiveIcon;

class PulseCard : public QFrame {
  Q_OBJECT
 public:
  PulseCard(const QString& title, KIconData icon, QWidget* trailing, QWidget* child, int spacing = 16,
            QWidget* parent = nullptr);

  bool hovered() const { return hovered_; }
  QLabel* titleLabel() const { return title_; }
  QWidget* trailing() const { return trailing_; }
  // The border colour now.
  QColor borderColor() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  QLabel* title_;
  QWidget* trailing_;
  bool hovered_ = false;
};

class PulseTile : public QAbstractButton {
  Q_OBJECT
 public:
  PulseTile(int width, std::function<void()> onTap, QWidget* child, const QString& label, QWidget* parent = nullptr);

  bool hovered() const { return hovered_; }
  QColor fill() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  std::function<void()> onTap_;
  QWidget* child_;
  int width_;
  bool hovered_ = false;
};

}  // namespace kivora
