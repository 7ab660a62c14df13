#pragma once
// What a control about one person's broadcast follows: the set of live
// broadcasts of the context above it, and nothing else of the state. The
// callback runs when that set changes, when the control moves under another
// parent (another context may be above it), and when it is shown (placed
// for good: the context above it is the one it keeps).
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

namespace kivora {

class LiveFollower : public QObject {
 public:
  // A child of `widget`; goes with it.
  LiveFollower(QWidget* widget, QString userId, std::function<void()> changed);

  // The person is on air now, as the context above the widget knows it.
  bool live() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow();

  QWidget* widget_;
  QString userId_;
  std::function<void()> changed_;
  QPointer<QObject> followed_;
  QMetaObject::Connection watch_;
};

}  // namespace kivora
