#pragma once
// The desktop card that describes another person: banner or accent, avatar
// with presence and status, name and handle, badges, the live button, bio,
// membership date, the open server's roles, linked accounts, mutual servers
// and friends, a private note kept on this device only, and the actions on
// that person. One card serves four layouts: the popover beside a clicked
// name or avatar, the full profile in a dialog (with tabs), the card docked
// beside a direct message, and a preview of a look that is not saved.
//
// The card shows what its caller gave at once and lays the person's profile
// over it when the service answers; an answer for anyone but the person
// still shown is dropped.
#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "model/json.h"
#include "model/records/user.h"
#include "ui/kit/menu_action.h"
#include "ui/screen_texts.h"

class QLabel;
class QVBoxLayout;

namespace kivora {

class CommunityArea;
class KivoraImage;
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
  // The actions on the person, as every menu on a person lists them; the
  // card's "more" menu shows some of them. None: only the card's own.
  std::function<std::vector<MenuAction>(QWidget* context, User user)> contextActions = {};
  // The signed-in user's own card (shown for oneself without a member
  // record); none or nothing built: the card of anyone else.
  std::function<QWidget*(QWidget* context)> ownProfileCard = {};
};

// Which of the card's layouts: the popover when no flag is set.
struct ProfileCardLayout {
  // Beside a direct message: square, on the low surface, no note, no actions.
  bool docked = false;
  // The given user unchanged: nothing loaded, no note, no actions.
  bool preview = false;
  // The full profile in a dialog, with tabs.
  bool full = false;
};

// Where the signed-in user's private note on a person is kept.
QString profileNoteKey(const QString& ownId, const QString& personId);
// The given user object with every key of the profile reply laid over it;
// none when the reply is of somebody else.
std::optional<User> mergedProfile(const User& given, const Json& reply);
// The tabs of the full layout: "profileMain", then "mutualFriends" and
// "mutualServers" when the profile holds those lists.
QStringList profileTabs(const Json& user);
// The "more" menu: "viewFullProfile" (not in the full layout), the person's
// friend, mute and copy entries, a divider, then report and block, each in
// the order the person's actions give them. `viewFull` is the first entry's
// action.
std::vector<MenuAction> profileMoreActions(const std::vector<MenuAction>& personActions, bool full,
                                           std::function<void()> viewFull);
// The status text shown in the banner's bubble: the presence record's, else
// the user's.
QString profileStatusText(const Json& presence, const Json& user);

class UserProfileCard : public QWidget {
  Q_OBJECT
 public:
  static constexpr int popoverWidth = 300;
  static constexpr int dockedWidth = 339;
  static constexpr int fullWidth = 600;

  UserProfileCard(ProfileCardDeps deps, User user, std::optional<Json> member, ProfileCardLayout layout,
                  QWidget* parent = nullptr);
  UserProfileCard(ProfileCardDeps deps, User user, std::optional<Json> member = std::nullopt, QWidget* parent = nullptr)
      : UserProfileCard(std::move(deps), std::move(user), std::move(member), ProfileCardLayout{}, parent) {}

  // Another person: what was loaded of the previous one is dropped, and the
  // new person's note and profile are read.
  void setUser(User user);
  // The loaded profile when one arrived (never in the preview), else the
  // given user.
  User shown() const;
  const std::optional<User>& loaded() const { return loaded_; }
  const User& given() const { return user_; }
  KTextController* note() const { return note_; }
  QColor accent() const;
  const ProfileCardLayout& layout() const { return layout_; }
  const QString& tab() const { return tab_; }
  void selectTab(const QString& tab);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool popover() const { return !layout_.docked && !layout_.preview && !layout_.full; }
  int cardWidth() const;
  void initializeUser();
  static QCoro::Task<void> loadUser(QPointer<UserProfileCard> self, QPointer<CommunityArea> community, User given);
  void storeNote(const QString& text);
  void rebuild();
  void rebuildHeader(const User& person);
  void buildFixed();
  std::optional<Json> memberRecord() const;
  QList<Json> shownRoles() const;
  void openMore(QWidget* anchor);
  void message();

  ProfileCardDeps deps_;
  User user_;
  std::optional<Json> member_;
  ProfileCardLayout layout_;
  std::optional<User> loaded_;
  QString tab_ = QStringLiteral("profileMain");
  KTextController* note_;
  // Which signed-in user's note the field holds.
  QString noteOwner_;
  bool initialized_ = false;
  QWidget* body_ = nullptr;
  QVBoxLayout* bodyLayout_ = nullptr;
  QWidget* fixed_ = nullptr;
  QVBoxLayout* fixedLayout_ = nullptr;
  QWidget* noteField_ = nullptr;
  KivoraImage* banner_ = nullptr;
  QLabel* bubble_ = nullptr;
  // The banner's picture, for the painter to know whether to fill the accent.
  QString bannerUrl_;
};

// Opens the card to the right of `anchor`; completes when it closes.
QCoro::Task<void> showUserPopover(QPointer<QWidget> context, ProfileCardDeps deps, User user, QRectF anchor,
                                  std::optional<Json> member = std::nullopt);
// Opens the full profile in a dialog ("desktop-full-profile"), at most 600
// wide and the window's height less 64 tall, on `tab` when the profile has
// it; completes when it closes.
QCoro::Task<void> showFullUserProfile(QPointer<QWidget> context, ProfileCardDeps deps, User user,
                                      std::optional<Json> member = std::nullopt, QString tab = {});

}  // namespace kivora
