#pragma once
// The two buttons that act on the relationship with another person: follow
// or unfollow, and the friendship control (add, cancel one's own request,
// accept the other's, unblock; a "friends" tag for friends).
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "model/records/user.h"
#include "ui/screen_texts.h"

namespace kivora {

class CommunityArea;
class HttpApi;
class KButton;
class SessionArea;

struct PeopleButtonDeps {
  SessionArea& session;
  CommunityArea& community;
  HttpApi& api;
  ScreenTexts texts;
};

// What the follow button is decided from.
struct FollowFacts {
  bool system = false;     // the person's "flags"."system"
  bool self = false;       // the person is the signed-in user
  bool hidden = false;     // the service refused the list or a press
  bool loaded = false;     // the following list was read
  bool following = false;  // the signed-in user follows the person
  bool blocked = false;    // a "blocked" relationship with the person
  bool member = false;     // the person is in the open server's member list
  bool followAllowed = false;
  bool viewerTeen = false;
  bool personTeen = false;
  bool isFriend = false;
};
enum class FollowShown { nothing, follow, unfollow };
FollowShown followShown(const FollowFacts& facts);

class FollowButton : public QWidget {
  Q_OBJECT
 public:
  FollowButton(PeopleButtonDeps deps, User user, QWidget* parent = nullptr);

  // Reads the state again (the relationship and member lists are read
  // without following them; the parent rebuilds the button).
  void refresh();
  FollowShown shown() const { return shown_; }
  bool loaded() const { return loaded_; }
  bool hidden() const { return hidden_; }
  bool busy() const { return busy_; }
  KButton* button() const { return button_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QCoro::Task<void> load();
  QCoro::Task<void> press();
  FollowFacts facts() const;

  PeopleButtonDeps deps_;
  User user_;
  KButton* button_ = nullptr;
  FollowShown shown_ = FollowShown::nothing;
  bool started_ = false;
  bool loaded_ = false;
  bool following_ = false;
  bool hidden_ = false;
  bool busy_ = false;
};

// The friendship label for a relationship type ("friend" gives "friends",
// shown as a tag); `label` when there is none.
QString friendActionLabel(const QString& relationship, const QString& label);

class ProfileFriendAction : public QWidget {
  Q_OBJECT
 public:
  ProfileFriendAction(PeopleButtonDeps deps, User user, QString label, QWidget* parent = nullptr);

  QString shownLabel() const { return shownLabel_; }
  bool busy() const { return busy_; }
  KButton* button() const { return button_; }

 private:
  void rebuild();
  QCoro::Task<void> press(QString relationship);

  PeopleButtonDeps deps_;
  User user_;
  QString label_;
  QString shownLabel_;
  KButton* button_ = nullptr;
  QWidget* tag_ = nullptr;
  qint64 seenRevision_ = -1;
  bool busy_ = false;
};

// The relationship type of the first relationship with the person; empty
// when there is none.
QString relationshipWith(const CommunityArea& community, const QString& userId);

}  // namespace kivora
