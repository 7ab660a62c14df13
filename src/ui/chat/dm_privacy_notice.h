#pragma once
// Above the composer of a direct message the recipient's privacy settings
// refuse: why, that what was typed is kept (and a way to copy it), a
// friend request where the service allows one, and a way to check again.
#include <QWidget>
#include <functional>

#include "ui/chat/chat_deps.h"

class QLabel;
class QVBoxLayout;

namespace kivora {

class KButton;
class KIcon;

class DmPrivacyNotice : public QWidget {
  Q_OBJECT
 public:
  DmPrivacyNotice(ChatDeps& deps, std::function<QString()> draft, QWidget* parent = nullptr);

  // Reads the state and the draft again.
  void refresh();

  QLabel* reason() const { return reason_; }
  QLabel* draftSaved() const { return draftSaved_; }
  KIcon* copyDraft() const { return copy_; }
  KButton* friendRequest() const { return friendRequest_; }
  QLabel* requestSent() const { return requestSent_; }
  KButton* checkAgain() const { return checkAgain_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ChatDeps& deps_;
  std::function<QString()> draft_;
  QLabel* reason_;
  QLabel* draftSaved_;
  KIcon* copy_;
  KButton* friendRequest_;
  QLabel* requestSent_;
  KButton* checkAgain_;
};

// The relationship with a user among `relationships`, or null.
const Json* relationshipWith(const std::vector<Json>& relationships, const QString& userId);

}  // namespace kivora
