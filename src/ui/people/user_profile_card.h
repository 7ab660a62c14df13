#pragma once
// The desktop card that describes another person, in the popover beside a
// clicked name or avatar: banner or accent, avatar with presence, name and
// handle, bio, membership date, the open server's roles, mutual servers and
// friends, a private note kept on this device only, and the actions on that
// person.
//
// The card shows what its caller gave at once and lays the person's profile
// over it when the service answers; an answer for anyone but the person
// still shown is dropped.
#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "model/records/user.h"
#include "ui/screen_texts.h"

class QLabel;
class QVBoxLayout;

namespace kivora {

class CommunityArea;
class KTextController;
class NavigationArea;
class Preferences;
class SessionArea;

struct ProfileCardDeps {
  SessionArea& session;
  CommunityArea& community;
  NavigationArea& navigation;
  ScreenTexts texts;
  // The preference store; none before it is open.
  std::function<Preferences*()> preferences = {};
  // Opens the direct message with the person.
  std::function<QCoro::Task<void>(User user)> openDm = {};
  // The person's full profile, from the card's "more" menu.
  std::function<void(QWidget* context, User user)> viewFullProfile = {};
};

// Where the signed-in user's private note on a person is kept.
QString profileNoteKey(const QString& ownId, const QString& personId);
// The given user object with every key of the profile reply laid over it;
// none when the reply is of somebody else.
std::optional<User> mergedProfile(const User& given, const Json& reply);

class UserProfileCard : public QWidget {
  Q_OBJECT
 public:
  static constexpr int cardWidth = 300;

  UserProfileCard(ProfileCardDeps deps, User user, std::optional<Json> member = std::nullopt,
                  QWidget* parent = nullptr);

  // Another person: what was loaded of the previous one is dropped, and the
  // new person's note and profile are read.
  void setUser(User user);
  // The loaded profile when one arrived, else the given user.
  User shown() const;
  const std::optional<User>& loaded() const { return loaded_; }
  const User& given() const { return user_; }
  KTextController* note() const { return note_; }
  QColor accent() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void initializeUser();
  static QCoro::Task<void> loadUser(QPointer<UserProfileCard> self, QPointer<CommunityArea> community, User given);
  void storeNote(const QString& text);
  void rebuild();
  void buildFixed();
  std::optional<Json> memberRecord() const;
  QList<Json> shownRoles() const;
  void openMore(QWidget* anchor);

  ProfileCardDeps deps_;
  User user_;
  std::optional<Json> member_;
  std::optional<User> loaded_;
  KTextController* note_;
  // Which signed-in user's note the field holds.
  QString noteOwner_;
  bool initialized_ = false;
  QWidget* body_ = nullptr;
  QVBoxLayout* bodyLayout_ = nullptr;
  QWidget* fixed_ = nullptr;
  QVBoxLayout* fixedLayout_ = nullptr;
  QWidget* noteField_ = nullptr;
};

// Opens the card to the right of `anchor`; completes when it closes.
QCoro::Task<void> showUserPopover(QPointer<QWidget> context, ProfileCardDeps deps, User user, QRectF anchor,
                                  std::optional<Json> member = std::nullopt);

}  // namespace kivora
