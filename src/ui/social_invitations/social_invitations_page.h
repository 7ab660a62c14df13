#pragma once
// The page "invitations": the pending social invitations (contacts, group
// conversations, servers, teams) as a list, or one of them in detail with
// the buttons to accept, reject or block. The page keeps nothing of its
// own: it is a view of the community area's invitation fields.
#include <QPointer>
#include <QWidget>
#include <functional>

#include "model/records/social_invitation.h"
#include "ui/discovery/discovery_deps.h"

class QVBoxLayout;

namespace kivora {

class KButton;

// "socialInviteServer · Name": where an invitation comes from.
QString socialInvitationOrigin(const SocialInvitation& invitation, const std::function<QString(const QString&)>& t);

// The error line with its retry button.
class InvitationRetry : public QWidget {
  Q_OBJECT
 public:
  InvitationRetry(const QString& errorText, std::function<void()> onRetry, QWidget* parent = nullptr);
  KButton* retryButton() const { return retry_; }

 private:
  KButton* retry_;
};

class InvitationDetail : public QWidget {
  Q_OBJECT
 public:
  InvitationDetail(DiscoveryDeps deps, SocialInvitation invitation, QWidget* parent = nullptr);
  bool responding() const { return responding_; }
  QList<KButton*> buttons() const { return buttons_; }
  QString expiryText() const { return expiry_; }

 private:
  void respond(QString action);
  void setResponding(bool value);

  DiscoveryDeps deps_;
  SocialInvitation invitation_;
  bool responding_ = false;
  QString expiry_;
  QList<KButton*> buttons_;
};

class SocialInvitationsPage : public QWidget {
  Q_OBJECT
 public:
  // `openPendingFriends` opens the friends page on its pending requests.
  SocialInvitationsPage(DiscoveryDeps deps, std::function<void()> openPendingFriends, QWidget* parent = nullptr);

  // The texts shown, top to bottom, for the tests.
  QStringList lines() const;
  InvitationDetail* detail() const { return detail_; }
  InvitationRetry* retry() const { return retry_; }

 private:
  void rebuild();

  DiscoveryDeps deps_;
  std::function<void()> openPendingFriends_;
  QString builtFrom_;
  QWidget* body_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QPointer<InvitationDetail> detail_;
  QPointer<InvitationRetry> retry_;
};

}  // namespace kivora
