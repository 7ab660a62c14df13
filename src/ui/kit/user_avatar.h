#pragma once
// The avatar of a person's record: the picture or initials, the cosmetic
// frame the person wears, the presence mark and the live mark.
#include <QWidget>
#include <optional>
#include "model/records/user.h"

namespace kivora {

class Avatar;
class AvatarCosmetics;
class LiveAvatarMark;
class PresenceSymbol;

class UserAvatar : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    std::optional<QString> presence;
    // Behind the presence mark; the theme's surface when none is given.
    std::optional<QColor> ringColor;
  };

  UserAvatar(User user, double size, Options options, QWidget* parent = nullptr);
  UserAvatar(User user, double size, QWidget* parent = nullptr)
      : UserAvatar(std::move(user), size, Options{}, parent) {}

  // The cosmetic reference shown: the frame, else the effect; empty for none.
  static QString shownCosmetic(const User& user);

  Avatar* avatar() const { return avatar_; }
  AvatarCosmetics* cosmetics() const { return cosmetics_; }
  PresenceSymbol* presenceSymbol() const { return presence_; }
  LiveAvatarMark* liveMark() const { return mark_; }
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  User user_;
  double size_;
  Avatar* avatar_ = nullptr;
  AvatarCosmetics* cosmetics_ = nullptr;
  PresenceSymbol* presence_ = nullptr;
  LiveAvatarMark* mark_ = nullptr;
};

}  // namespace kivora
