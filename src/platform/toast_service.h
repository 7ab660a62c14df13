#pragma once
// The desktop's notification server: toasts with a title, a body, a picture
// and buttons, and the presses that come back from it. The alerts decide what
// a toast says and what its buttons do; this is only the desktop's end.
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <qcoro/qcorotask.h>

namespace kivora {

// The notification server did not start, or refused a toast.
struct ToastServiceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ToastRequest {
  // The key of the toast's own press (a click on its body).
  static constexpr const char* kDefaultKey = "default";

  QString title;
  // Plain text: never read as markup.
  QString body;
  // A local PNG shown beside the text; empty for none.
  QString imagePath;
  // (key, label) in order; the key kDefaultKey is the toast's own press and
  // shows no button.
  QList<QPair<QString, QString>> actions;
  // A reply box under the toast, on servers that offer one: its button's
  // label and the box's placeholder text.
  std::optional<QString> replyLabel;
  QString replyPlaceholder;
  // A call: the server keeps it up and lets it through do-not-disturb.
  bool urgent = false;
};

class ToastService : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~ToastService() override = default;

  // Asks the server what it can do; throws ToastServiceError when none
  // answers in time.
  virtual QCoro::Task<void> start() = 0;
  // What the server said it can do ("actions", "body-markup",
  // "inline-reply" ...); empty before start().
  virtual QStringList capabilities() const = 0;
  // Shows a toast and gives the server's id for it; throws
  // ToastServiceError when the server refuses.
  virtual QCoro::Task<quint32> show(ToastRequest toast) = 0;
  // Withdraws a toast (not awaited; failures are ignored).
  virtual void close(quint32 id) = 0;
  // Stops listening to the server.
  virtual void shutdown() = 0;

 signals:
  // A button (or, with kDefaultKey, the toast itself) was pressed.
  void actionInvoked(quint32 id, QString key);
  // Text typed into a toast's reply box.
  void replied(quint32 id, QString text);
  // The toast left the screen.
  void closed(quint32 id);
  // Another process now serves the notifications: the ids of the old one
  // mean nothing any more.
  void serverReplaced();
};

}  // namespace kivora
