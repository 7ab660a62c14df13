#pragma once
// The one-time offer of a learning path to new accounts: a small card with
// a title, a close button and "learnStartHere". Starting and closing both
// answer it for good (the progress's dismiss); starting then opens the learn
// page. On the desktop the card floats in the window below its anchor (the
// title bar's inbox button), no taller than the room below it and following
// it; on the phone it sits inline. Escape and a press outside close it only
// while the whole card is on screen; the press still reaches its target.
#include <QPointer>
#include <QWidget>
#include <optional>

#include "ui/learning/learning_deps.h"

class QLabel;

namespace kivora {

class KButton;
class KLiveText;
class LearningInvitationCard;

class LearningInvitation : public QWidget {
  Q_OBJECT
 public:
  // anchor null: the inline card.
  LearningInvitation(LearningDeps deps, QWidget* anchor, QWidget* parent = nullptr);
  ~LearningInvitation() override;

  bool cardVisible() const { return visible_; }
  LearningInvitationCard* card() const { return card_.data(); }
  // Whether the card may be closed by Escape or a press outside.
  bool canDismiss() const;
  bool dismissing() const { return dismissing_; }
  bool saveFailed() const { return saveFailed_; }
  void refresh();
  // Closing: start opens the learn page after the save; explicit closings
  // (the buttons) need no full view of the card.
  void dismiss(bool start = false, bool explicitly = false);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void place();
  void onStateChanged();

  LearningDeps deps_;
  QPointer<QWidget> anchor_;
  // The floating card belongs to the window, which may delete it first.
  QPointer<LearningInvitationCard> card_;
  std::optional<std::pair<QString, QString>> account_;
  bool closed_ = false;
  bool saveFailed_ = false;
  bool visible_ = false;
  bool lastStart_ = false;
  bool dismissing_ = false;
  bool interrupted_ = false;
  // Where the user was when the closing began.
  struct Place {
    QString page, tab, guild, channel;
    bool inCall = false;
    bool operator==(const Place&) const = default;
  };
  Place closingAt_;
  std::pair<QString, QString> closingAccount_;
};

// The card itself ("learning-invitation-card").
class LearningInvitationCard : public QWidget {
  Q_OBJECT
 public:
  LearningInvitationCard(LearningInvitation* owner, const LearningDeps& deps, QWidget* parent);
  void setFailed(bool failed, const QString& text);
  void setMaxCardHeight(int height);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  QWidget* owner_;
  QWidget* body_;
  KLiveText* failed_;
  KButton* retry_;
};

}  // namespace kivora
