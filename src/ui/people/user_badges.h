#pragma once
// The marks a person carries, as a wrapped row of small pills (glyph and
// label in the badge's colour on that colour at 16 %): owner, staff, game
// master and bot, then the official seal of an official bot. A pill in a
// column too narrow for its label shows its glyph alone, the label then
// its tooltip. The row follows the state's game-master answer for the
// person; and the 32-pixel avatar with presence of the desktop lists.
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "model/records/user.h"
#include "ui/kit/k_icon_data.h"
#include "ui/kit/user_avatar.h"

namespace kivora {

class CommunityArea;
class KWrapLayout;
class OfficialBadge;

struct UserBadge {
  // Also the key of its label.
  QString key;
  KIconData icon;
  // Shown in the dark theme; `onLight` in the light one.
  QColor onDark;
  QColor onLight;
};

// The person's pills in their order; `gameMaster` is what the community
// state says of the person's game master mark. The official seal is not a
// pill: it follows them for an official bot.
QList<UserBadge> userBadgeList(const User& user, bool gameMaster);

struct UserBadgePillMetrics {
  double text = 10;
  double lineHeight = 1.2;
  double glyph = 11;
  int glyphGap = 3;
  int insetH = 5;
  int insetV = 2;
  double radius = 5;
  double fillOpacity = 0.16;
  // The label shows when the room is at least its width and this.
  int labelRoom = 24;
  int gap = 4;
  double seal = 18;
};
inline constexpr UserBadgePillMetrics kUserBadgePill{};

class UserBadgePill : public QWidget {
  Q_OBJECT
 public:
  UserBadgePill(UserBadge badge, QString label, QWidget* parent = nullptr);
  const UserBadge& badge() const { return badge_; }
  const QString& label() const { return label_; }
  // The badge's colour in the theme in force.
  QColor color() const;
  // Glyph alone, the label as tooltip.
  bool compact() const { return compact_; }
  // Chooses the form for the width available to the pill.
  void fitTo(int available);
  double labelWidth() const;
  QSize sizeHint() const override;
  // The glyph alone.
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QFont labelFont() const;

  UserBadge badge_;
  QString label_;
  bool compact_ = false;
};

class UserBadges : public QWidget {
  Q_OBJECT
 public:
  // `community` answers whether the person is a game master now; the row
  // is built again when that answer changes.
  UserBadges(User user, const CommunityArea& community, std::function<QString(const QString&)> translate,
             QWidget* parent = nullptr);

  const QList<UserBadge>& badges() const { return badges_; }
  QList<UserBadgePill*> pills() const;
  OfficialBadge* officialSeal() const { return seal_; }
  // Whether the person has anything to show.
  bool empty() const { return badges_.isEmpty() && !seal_; }
  int builds() const { return builds_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void rebuild();
  void fit();

  User user_;
  const CommunityArea& community_;
  std::function<QString(const QString&)> translate_;
  QList<UserBadge> badges_;
  std::optional<bool> gameMaster_;
  KWrapLayout* wrap_ = nullptr;
  OfficialBadge* seal_ = nullptr;
  int builds_ = 0;
};

// The avatar of the desktop lists: the person at 32 pixels with the mark
// of the presence status (none: no mark).
class DesktopUserAvatar : public UserAvatar {
  Q_OBJECT
 public:
  static constexpr double kSize = 32;
  DesktopUserAvatar(User user, std::optional<QString> status, QWidget* parent = nullptr);
};

}  // namespace kivora
