#pragma once
// The settings section "scanQr" of a signed-in device: the text of a QR code
// is pasted (or handed over from a link opened from outside) and read; a
// sign-in request, a friend code or a server invite is shown for the person
// to confirm, and only the press approves it.
//
// A read and an approval are bound to the account and the sign-in lineage
// that read the code: an answer that arrives for another account, or after
// a newer read, leaves no trace, and an approval under another account sends
// nothing.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/async/clock.h"
#include "model/json.h"
#include "model/links/kivora_qr_action.h"
#include "ui/screen_texts.h"

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace kivora {

class CommunityArea;
class KButton;
class KField;
class KTextController;
class NavigationArea;
class SessionArea;

struct QrScannerDeps {
  SessionArea& session;
  CommunityArea& community;
  NavigationArea& navigation;
  ScreenTexts texts;
  Clock& clock;
  // The root's change, after the relationships were replaced.
  std::function<void()> changed = {};
};

class QrScannerPage : public QWidget {
  Q_OBJECT
 public:
  explicit QrScannerPage(QrScannerDeps deps, QWidget* parent = nullptr);
  ~QrScannerPage() override;

  void read(const QString& text);
  void approve();
  // Drops the pending confirmation.
  void cancel();

  const std::optional<QString>& message() const { return message_; }
  const std::optional<KivoraQrAction>& action() const { return action_; }
  const std::optional<Json>& preview() const { return preview_; }
  bool busy() const { return busy_; }
  qint64 reads() const { return reads_; }
  KTextController* linkField() const { return linkField_; }
  KTextController* codeField() const { return codeField_; }

 private:
  struct Reader {
    QString userId;
    std::optional<QString> family;
    bool operator==(const Reader&) const = default;
  };
  std::optional<Reader> signedInReader() const;
  void takePending();
  static QCoro::Task<void> readTask(QPointer<QrScannerPage> self, KivoraQrAction action, qint64 reads, Reader reader);
  static QCoro::Task<void> approveTask(QPointer<QrScannerPage> self, KivoraQrAction action, Json preview, QString code,
                                       Reader reader);
  void rebuild();

  QrScannerDeps deps_;
  KTextController* linkField_;
  KTextController* codeField_;
  std::optional<Json> preview_;
  std::optional<KivoraQrAction> action_;
  std::optional<QString> message_;
  std::optional<Reader> reader_;
  bool busy_ = false;
  qint64 reads_ = 0;

  ScopedTimer pendingRead_;
  KButton* continue_ = nullptr;
  QLabel* messageText_ = nullptr;
  QWidget* confirm_ = nullptr;
  QVBoxLayout* confirmLayout_ = nullptr;
  QProgressBar* busyBar_ = nullptr;
};

}  // namespace kivora
