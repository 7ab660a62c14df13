#pragma once
// The desktop tooltip: a small bubble in the menu colours with an arrow at
// its control, shown when the pointer has rested on the control for a
// moment, never while a menu is open, and never in the way of the pointer.
// Below the desktop width the control's own tooltip shows instead.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include "model/async/clock.h"
#include "ui/kit/menu_placement.h"

namespace kivora {

class KTip : public QObject {
  Q_OBJECT
 public:
  // Attaches a tip to `control` (which owns it); an empty message adds no
  // behaviour. The message is shown as it stands: callers translate.
  static KTip* attach(QWidget* control, QString message, std::optional<KTipSide> side = std::nullopt);
  // The tip attached to a control, if any.
  static KTip* of(const QWidget* control);
  // A rich tip: the bubble holds a view made when it shows and dropped when
  // it hides (a live panel samples only while it is seen).
  using Content = std::function<QWidget*()>;
  static KTip* attachContent(QWidget* control, Content content, std::optional<KTipSide> side = std::nullopt);
  ~KTip() override;

  void setMessage(QString message);
  const QString& message() const { return message_; }
  bool shown() const { return bubble_ != nullptr; }
  bool waiting() const { return timer_.active(); }
  QWidget* bubble() const;
  // The side the bubble stands on for the control where it is now.
  KTipSide side() const;

  // Public for the tests of what it holds back.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  KTip(QWidget* control, QString message, std::optional<KTipSide> side);
  bool hasTip() const { return !message_.isEmpty() || static_cast<bool>(content_); }
  void startWaiting();
  void show();
  void hide();

  QPointer<QWidget> control_;
  QString message_;
  std::optional<KTipSide> side_;
  ScopedTimer timer_;
  QPointer<QWidget> bubble_;
  Content content_;
};

// A tip on the right of the control at the desktop width, the toolkit's
// tooltip below it (the server rail, the footer).
void adaptiveTip(QWidget* control, const QString& message);

}  // namespace kivora
