#pragma once
// The panel of the device that wants to sign in by QR code: it asks the
// service for a code, shows it with the short code to compare, and polls on
// the clock until a signed-in device approved it; the approved session is
// then taken over and the dialog holding the panel closes.
//
// Every start and the panel's end begin a new generation; an answer of an
// older one changes nothing, and a session it brings is ended at once at the
// service, so that nobody is left signed in on a code nobody waits for.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/async/clock.h"
#include "model/json.h"
#include "ui/qr/qr_metrics.h"
#include "ui/sign_in/sign_in_page.h"

class QLabel;
class QVBoxLayout;

namespace kivora {

class KButton;
class KQrCode;
class KSpinner;
class SessionArea;

class QrLoginPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr qint64 pollMs = kQrMetrics.pollMs;

  QrLoginPanel(QrPanelDeps deps, std::function<void()> close, QWidget* parent = nullptr);
  ~QrLoginPanel() override;

  // The registration the sign-in page offers the QR sign-in through.
  static void registerWithSignIn();

  // Asks for a new code (the "retry" button does too).
  void start();
  // One poll of the code shown, unless one is in flight.
  void poll();
  // The application's life cycle: polling pauses outside the foreground and
  // resumes at once on return.
  void lifecycleChanged(Qt::ApplicationState state);

  const std::optional<Json>& session() const { return session_; }
  const std::optional<QString>& error() const { return error_; }
  bool polling() const { return polling_; }
  bool pollScheduled() const { return pollTimer_.active(); }
  qint64 generation() const { return generation_; }
  // The code drawn now; null while none shows.
  KQrCode* code() const;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  static QCoro::Task<void> startTask(QPointer<QrLoginPanel> self, QPointer<SessionArea> session, qint64 generation);
  static QCoro::Task<void> pollTask(QPointer<QrLoginPanel> self, QPointer<SessionArea> session, qint64 generation,
                                    QString id, QString secret, std::function<void()> close);
  void schedulePoll();
  void rebuild();
  void retranslate();

  QrPanelDeps deps_;
  std::function<void()> close_;

  std::optional<Json> session_;
  std::optional<QString> error_;
  ScopedTimer pollTimer_;
  bool polling_ = false;
  qint64 generation_ = 0;

  ScopedTimer firstFrame_;
  bool started_ = false;
  QLabel* title_ = nullptr;
  QWidget* body_ = nullptr;
  QVBoxLayout* bodyLayout_ = nullptr;
  QPointer<KQrCode> code_;
  QLabel* shortCode_ = nullptr;
  QLabel* hint_ = nullptr;
  QLabel* errorText_ = nullptr;
};

}  // namespace kivora
