#pragma once
// The new-group chooser: the user's friends as ticks (at most nine, in the
// order ticked) and "newGroup", which makes the group conversation and opens
// it. An anchored menu under the button that opened it on a wide window, a
// dialog below that.
#include <QCheckBox>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "ui/friends/friends_deps.h"

namespace kivora {

class KButton;

// The body POST "/dms" carries for a group of `recipients`.
Json groupDmBody(const QStringList& recipients);

class GroupDialog : public QWidget {
  Q_OBJECT
 public:
  GroupDialog(FriendsDeps deps, bool popover, QWidget* parent = nullptr);

  bool popover() const { return popover_; }
  const QStringList& selected() const { return selected_; }
  // True while the group is being made: "newGroup" stays disabled, so a
  // second press cannot make a second group.
  bool creating() const { return creating_; }
  QCheckBox* candidate(const QString& userId) const;
  KButton* createButton() const { return create_; }
  KButton* cancelButton() const { return cancel_; }

  void tick(const QString& userId, bool ticked);
  QCoro::Task<void> create();

 private:
  void refresh();

  FriendsDeps deps_;
  bool popover_;
  QStringList selected_;
  bool creating_ = false;
  QList<QPair<QString, QCheckBox*>> boxes_;
  KButton* create_ = nullptr;
  KButton* cancel_ = nullptr;
};

// Opens the chooser at `context`; completes when it closes.
QCoro::Task<void> newGroup(FriendsDeps deps, QWidget* context);

}  // namespace kivora
