#pragma once
// The pieces of a profile the profile page and the phone profile share: the
// big avatar with its decoration and presence mark, the activity section,
// the collection section, one linked account and the mutual servers and
// friends.
#include <QWidget>

#include "model/json.h"
#include "model/records/user.h"
#include "ui/screen_texts.h"

namespace kivora {

class DesktopArea;
class HttpApi;

// The presence "status" of a user as the state knows it; "offline" when none.
QString presenceStatusOf(const QWidget* context, const QString& userId);

class ProfileDecoratedAvatar : public QWidget {
  Q_OBJECT
 public:
  ProfileDecoratedAvatar(User user, QString name, QString decoration, bool own, bool presence, double size,
                         DesktopArea& desktop, QWidget* parent = nullptr);
  int colourIndex() const { return colourIndex_; }
  QSize sizeHint() const override;

 private:
  int colourIndex_;
  double size_;
};

class ProfileActivity : public QWidget {
  Q_OBJECT
 public:
  explicit ProfileActivity(User user, QWidget* parent = nullptr);

 private:
  void rebuild();
  User user_;
};

// The playing and favourite-game lines of a profile (empty texts when
// there is none).
struct ActivityLines {
  QString playing;
  QString favourite;
};
ActivityLines activityLines(const Json& presence, const User& user);

class ProfileCollection : public QWidget {
  Q_OBJECT
 public:
  ProfileCollection(HttpApi& api, User user, bool own, QWidget* parent = nullptr);
};

// The catalog's decorations a profile shows, in catalog order: the owned
// ones (own profile) or the worn ones.
std::vector<Json> collectionOf(const Json& catalog, const QStringList& wanted);

// The live or playing line of a linked account; empty when there is none.
QString connectionActivity(const ScreenTexts& texts, const Json& connection);

class ProfileConnection : public QWidget {
  Q_OBJECT
 public:
  ProfileConnection(ScreenTexts texts, DesktopArea& desktop, Json connection, QWidget* parent = nullptr);
  bool opens() const { return opens_; }

 private:
  bool opens_ = false;
};

// Only web addresses with TLS open from a profile.
bool connectionOpens(const QString& url);

// The counts of the mutual servers and friends of another user, loaded once
// (and again on "retry").
class ProfileMutuals : public QWidget {
  Q_OBJECT
 public:
  ProfileMutuals(HttpApi& api, ScreenTexts texts, QString userId, QWidget* parent = nullptr);
};
// The texts of the mutual block for an answer: "mutualServers · n" and
// "mutualFriends · n" for the lists it holds.
QStringList mutualTexts(const ScreenTexts& texts, const Json& answer);

}  // namespace kivora
