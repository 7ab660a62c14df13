#pragma once
// The marks a person carries, as a wrapped row of small pills (icon and
// label): owner, staff, game master, and the bot marks.
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

#include "model/records/user.h"
#include "ui/kit/k_icon_data.h"

namespace kivora {

struct UserBadge {
  // Also the key of its label.
  QString key;
  KIconData icon;
};

// The person's badges in their order; `gameMaster` is what the community
// state says of the person's game master mark.
QList<UserBadge> userBadgeList(const User& user, bool gameMaster);

class UserBadges : public QWidget {
  Q_OBJECT
 public:
  UserBadges(QList<UserBadge> badges, std::function<QString(const QString&)> translate, QWidget* parent = nullptr);
  const QList<UserBadge>& badges() const { return badges_; }

 private:
  QList<UserBadge> badges_;
};

}  // namespace kivora
