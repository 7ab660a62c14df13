#pragma once
// The friends page: the signed-in user's friends, requests and blocked
// people by tab and search text, with their presence, and the form that
// sends a friend request by user name or address. From the desktop width
// the tab comes from the friends header above the page and an active-now
// panel sits on the right; below it the page carries its own top row and
// chips.
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>
#include <vector>

#include "ui/friends/friends_deps.h"
#include "ui/friends/friends_rules.h"

class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace kivora {

class DesktopFriendRow;
struct FriendRowData;
class KButton;
class KField;
class KTextController;
class LazyRows;

class FriendsPage : public QWidget {
  Q_OBJECT
 public:
  explicit FriendsPage(FriendsDeps deps, QWidget* parent = nullptr);
  ~FriendsPage() override;

  // "desktop" or "phone", as last built.
  const QString& form() const { return form_; }
  // The tab shown now (the phone form's own, or the desktop's).
  const QString& tab() const { return shownTab_; }
  bool sending() const { return sending_; }
  KTextController* search() const { return search_; }
  KTextController* identifier() const { return identifier_; }
  KField* searchField() const { return searchField_; }
  KField* identifierField() const { return identifierField_; }
  QLabel* heading() const { return heading_; }
  LazyRows* list() const { return list_; }
  // The user ids of the rows, in order.
  const QStringList& rowIds() const { return rowIds_; }
  DesktopFriendRow* row(const QString& userId) const;
  // The active-now panel, when shown, and its entries' user ids.
  QWidget* activeNow() const { return activeNow_; }
  const QStringList& activeIds() const { return activeIds_; }
  int builds() const { return builds_; }

  // The phone form's tab (the chips and the add-friend button).
  void setPhoneTab(const QString& tab);
  QCoro::Task<void> sendFriendRequest(bool cancelEmail = false);
  QCoro::Task<void> relationship(User user, bool accept);
  // Builds now what a scheduled rebuild would.
  void rebuild();

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void scheduleRebuild();
  void buildSkeleton();
  void fillChips();
  void fillActiveNow(const std::vector<int>& playing);
  void fillPlaying(const std::vector<int>& playing);
  void fillRows();
  // What a row shows now, read from its relationship (at `index` unless the
  // list moved since).
  FriendRowData rowData(const QString& userId, int index) const;
  // The entries of the relationships held now, taken again only when the
  // list changed.
  const std::vector<FriendEntry>& entries();
  // What the side parts show, so that a build changing nothing there (a
  // keystroke, a presence frame of friends who play nothing) keeps them.
  QString playingFrom(const std::vector<int>& playing) const;

  FriendsDeps deps_;
  QString tab_ = QStringLiteral("online");
  bool pendingChecked_ = false;
  bool sending_ = false;
  KTextController* search_;
  KTextController* identifier_;
  QString form_;
  QString shownTab_;
  QStringList rowIds_;
  std::vector<int> rowIndexes_;
  std::vector<FriendEntry> entries_;
  qint64 entriesRevision_ = -1;
  const Json* entriesOf_ = nullptr;
  size_t entriesCount_ = 0;
  QStringList activeIds_;
  int builds_ = 0;
  bool scheduled_ = false;
  QString chipsFrom_;
  QString activeFrom_;
  QString playingFrom_;

  QWidget* phoneTop_ = nullptr;
  QWidget* chips_ = nullptr;
  QHBoxLayout* chipsRow_ = nullptr;
  QWidget* addForm_ = nullptr;
  QLabel* addTitle_ = nullptr;
  KField* identifierField_ = nullptr;
  KButton* sendButton_ = nullptr;
  KButton* cancelButton_ = nullptr;
  QWidget* listPart_ = nullptr;
  KField* searchField_ = nullptr;
  QWidget* playing_ = nullptr;
  QHBoxLayout* playingRow_ = nullptr;
  QLabel* heading_ = nullptr;
  QWidget* empty_ = nullptr;
  LazyRows* list_ = nullptr;
  QWidget* divider_ = nullptr;
  QWidget* activeNow_ = nullptr;
  QVBoxLayout* activeColumn_ = nullptr;
};

}  // namespace kivora
