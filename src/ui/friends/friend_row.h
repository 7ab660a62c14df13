#pragma once
// One row of the desktop friends list: the avatar with its presence, the
// name and badges over a second line, and the row's actions (accept, ignore,
// message, more) while the pointer is over the row or it holds the keyboard
// focus. The whole row is the person's region, so a right click opens the
// person's menu; Enter does what a click does.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "model/records/user.h"
#include "ui/friends/friends_deps.h"
#include "ui/kit/k_icon_data.h"

class QHBoxLayout;
class QLabel;

namespace kivora {

class KIcon;
class UserAvatar;

// The circular action of a row: 32 by 32 with a 16 glyph; the tooltip and
// the accessible name are the text of its key.
class FriendAction : public QWidget {
  Q_OBJECT
 public:
  FriendAction(KIconData glyph, QString labelKey, std::function<void()> action, QWidget* parent = nullptr);
  const QString& labelKey() const { return key_; }
  KIcon* button() const { return button_; }
  void press();

 private:
  QString key_;
  KIcon* button_;
};

// What a row shows.
struct FriendRowData {
  User user;
  QString subtitle;
  QString type;
  Json presence = Json::object();
};

class DesktopFriendRow : public QWidget {
  Q_OBJECT
 public:
  using OnRelationship = std::function<QCoro::Task<void>(bool accept)>;
  DesktopFriendRow(FriendsDeps deps, FriendRowData data, OnRelationship onRelationship, QWidget* parent = nullptr);

  // New data for the same person (presence, subtitle, type).
  void setData(FriendRowData data, OnRelationship onRelationship);
  const FriendRowData& data() const { return data_; }

  bool hovered() const { return hovered_; }
  bool focused() const { return focused_; }
  // The actions' keys as shown now (none while neither hovered nor focused).
  QStringList shownActions() const;
  FriendAction* action(const QString& key) const;
  QLabel* nameLabel() const { return name_; }
  QLabel* subtitleLabel() const { return subtitle_; }
  // "activity", "mobile", "desktop" or empty.
  const QString& lineGlyph() const { return glyph_; }
  QWidget* avatarView() const;

  // A click on the row: a friend's conversation, else the profile.
  void activate();
  // The person's profile beside `anchor`.
  void openProfile(QWidget* anchor);
  // The person's menu at the "more" action.
  void openMenu();

  QSize sizeHint() const override;
  // Every row is one height, whatever the badges' wrapping layout asks.
  bool hasHeightForWidth() const override { return false; }
  int heightForWidth(int) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fill();
  void placeActions();
  void run(std::function<QCoro::Task<void>()> action);

  FriendsDeps deps_;
  FriendRowData data_;
  OnRelationship onRelationship_;
  QWidget* content_ = nullptr;
  QHBoxLayout* avatarSlot_ = nullptr;
  UserAvatar* avatar_ = nullptr;
  QLabel* name_ = nullptr;
  QWidget* badges_ = nullptr;
  // Whose badges `badges_` shows: a row widget may be handed to another
  // person's row as the list scrolls or narrows.
  QString badgesFor_;
  QHBoxLayout* nameRow_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QHBoxLayout* lineRow_ = nullptr;
  QWidget* glyphView_ = nullptr;
  QHBoxLayout* actionsRow_ = nullptr;
  QList<FriendAction*> actions_;
  QString glyph_;
  QString shownFor_;
  bool hovered_ = false;
  bool focused_ = false;
};

}  // namespace kivora
