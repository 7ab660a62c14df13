#pragma once
// The strip at the top of the signed-in window that appears when a web-login
// link asks this account to approve a sign-in in a web browser. Its card
// shows what the service knows of that browser and the code the browser
// shows too, so the user can compare them before approving.
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>
#include "model/json.h"
#include "ui/screen_texts.h"

class QLabel;

namespace kivora {

class KButton;
class SessionArea;

struct BrowserLoginApprovalDeps {
  SessionArea& session;
  ScreenTexts texts;
};

class BrowserApprovalCard : public QWidget {
  Q_OBJECT
 public:
  enum class Preview { loading, ready, failed };

  // Asks the service for the preview once, at creation.
  BrowserApprovalCard(BrowserLoginApprovalDeps deps, QString key, QWidget* parent = nullptr);

  const QString& key() const { return key_; }
  Preview preview() const { return preview_; }
  bool busy() const { return busy_; }
  KButton* approveButton() const { return approve_; }
  KButton* cancelButton() const { return cancel_; }
  QString detailText() const;

 private:
  void refresh();
  void approve();
  static QCoro::Task<void> loadPreview(QPointer<BrowserApprovalCard> self, QPointer<SessionArea> session);
  static QCoro::Task<void> approveTask(QPointer<BrowserApprovalCard> self, QPointer<SessionArea> session,
                                       ScreenTexts texts);

  BrowserLoginApprovalDeps deps_;
  QString key_;
  Preview preview_ = Preview::loading;
  Json previewBody_ = Json::object();
  bool busy_ = false;
  QLabel* warning_;
  QLabel* detail_;
  KButton* cancel_;
  KButton* approve_;
};

class BrowserLoginApproval : public QWidget {
  Q_OBJECT
 public:
  explicit BrowserLoginApproval(BrowserLoginApprovalDeps deps, QWidget* parent = nullptr);

  // The card on show; none while the strip is empty.
  BrowserApprovalCard* card() const { return card_; }
  // user id + ":" + code while a card should show.
  static std::optional<QString> cardKey(const SessionArea& session);

 private:
  void rebuild();

  BrowserLoginApprovalDeps deps_;
  QPointer<BrowserApprovalCard> card_;
};

}  // namespace kivora
