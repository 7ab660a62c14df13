#pragma once
// The bar the desktop shell shows above the friends page: the title, the
// four tab chips (the pending one counting incoming requests), the
// add-friend button and, at the end, the new-group button. Picking a tab
// drops the one-shot requests and keeps the tab in the state, which the
// page follows.
#include <QWidget>

#include "ui/friends/friends_deps.h"

class QHBoxLayout;

namespace kivora {

class KIcon;
class TabChip;

class DesktopFriendsHeader : public QWidget {
  Q_OBJECT
 public:
  explicit DesktopFriendsHeader(FriendsDeps deps, QWidget* parent = nullptr);

  // The tab shown as current ("addFriend" highlights no chip).
  QString currentTab() const;
  TabChip* chip(const QString& tab) const;
  KIcon* newGroupButton() const { return newGroup_; }
  void select(const QString& tab);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void rebuild();

  FriendsDeps deps_;
  QWidget* strip_ = nullptr;
  QHBoxLayout* stripRow_ = nullptr;
  KIcon* newGroup_ = nullptr;
  QString builtFrom_;
};

}  // namespace kivora
