#pragma once
// Short messages with an optional action. In a desktop-width window they are
// cards in a stack at the top centre (at most three; a repeat counts up on
// its card); otherwise one floating snack bar at the bottom.
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include "model/async/clock.h"
#include "ui/design/kivora_tokens.h"

class QLabel;
class QPushButton;

namespace kivora {

class ClockAnimation;
class KLiveText;
class KToastCard;
class KToastStack;

struct KToast {
  QString text;
  QString actionLabel;
  std::function<void()> action;
  bool error = false;
  int count = 1;
};

void showKToast(QWidget* context, const QString& text, const QString& actionLabel = {}, bool error = false,
                std::function<void()> onAction = {});

// The toast stack of one window.
class KToasts : public QObject {
  Q_OBJECT
 public:
  static constexpr int maxToasts = kToastMetrics.maxToasts;
  static constexpr int plainLifetimeMs = kToastMetrics.plainLifetimeMs;
  static constexpr int actionLifetimeMs = kToastMetrics.actionLifetimeMs;

  // The window's stack, created on first use.
  static KToasts* of(QWidget* overlay);

  void show(const QString& text, const QString& actionLabel = {}, bool error = false,
            std::function<void()> onAction = {});
  void dismiss(const std::shared_ptr<KToast>& toast);

  // Oldest first.
  const QList<std::shared_ptr<KToast>>& toasts() const { return toasts_; }
  // The stack's view while the list is not empty.
  QWidget* entry() const;
  Clock& clock() const { return clock_; }

 signals:
  void changed();

 private:
  KToasts(QWidget* overlay, Clock& clock);

  QPointer<QWidget> overlay_;
  Clock& clock_;
  QList<std::shared_ptr<KToast>> toasts_;
  QPointer<KToastStack> stack_;
};

// The view of one toast; keeps its close timer while its toast stays up.
class KToastCard : public QWidget {
  Q_OBJECT
 public:
  KToastCard(std::shared_ptr<KToast> toast, KToasts* owner, QWidget* parent);
  const std::shared_ptr<KToast>& toast() const { return toast_; }
  // Rebuilds from the toast; restarts the timer when the count moved.
  void sync();
  double entrance() const;
  QSize sizeHint() const override;
  int heightForWidth(int w) const override;
  bool hasHeightForWidth() const override { return true; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void schedule();

  std::shared_ptr<KToast> toast_;
  QPointer<KToasts> owner_;
  ScopedTimer timer_;
  int scheduledFor_ = 0;
  KLiveText* text_;
  QLabel* counter_;
  QPushButton* action_ = nullptr;
  ClockAnimation* entrance_;
};

class KToastStack : public QWidget {
  Q_OBJECT
 public:
  KToastStack(KToasts* toasts, QWidget* overlay);
  void rebuild();
  void relayout();
  QList<KToastCard*> cards() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  KToasts* toasts_;
  QHash<KToast*, KToastCard*> cards_;
};

// The phone layout's single snack bar, per window.
class KSnackBars : public QObject {
  Q_OBJECT
 public:
  static constexpr int lifetimeMs = kSnackBarMetrics.lifetimeMs;
  static KSnackBars* of(QWidget* window);

  void show(const QString& text, const QString& actionLabel, std::function<void()> onAction);
  void close();
  // The text of the snack bar on screen; empty when none shows.
  QString showing() const { return shown_; }
  QWidget* bar() const { return bar_; }

 private:
  KSnackBars(QWidget* window, Clock& clock);
  void place();
  bool eventFilter(QObject* watched, QEvent* event) override;

  QPointer<QWidget> window_;
  Clock& clock_;
  QPointer<QWidget> bar_;
  QString shown_;
  ScopedTimer timer_;
};

}  // namespace kivora
