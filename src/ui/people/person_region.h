#pragma once
// Any view of another person (an avatar, a name) wrapped so that the same
// actions appear everywhere: a right click opens the person's menu at the
// pointer; a long press opens that menu from the desktop width (900) and
// the phone's bottom sheet of the actions below it. No key opens a region:
// the views' "more" buttons and the profile carry the actions for keyboard
// users.
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/async/clock.h"
#include "model/json.h"
#include "model/records/user.h"
#include "ui/people/user_context_actions.h"

namespace kivora {

class ContextRegion;

class PersonRegion : public QWidget {
  Q_OBJECT
 public:
  // Takes `child` as its own.
  PersonRegion(UserContextDeps deps, User user, QWidget* child, std::optional<Json> member = std::nullopt,
               QWidget* parent = nullptr);
  ~PersonRegion() override;

  ContextRegion* region() const { return region_; }
  QWidget* child() const { return child_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* e) override;

 private:
  // The region again when the window crossed the desktop width.
  void mountRegion();
  void watch(QWidget* view);
  void cancelPress();

  UserContextDeps deps_;
  User user_;
  std::optional<Json> member_;
  QWidget* child_;
  ContextRegion* region_ = nullptr;
  std::optional<bool> wide_;
  TimerId pressTimer_ = 0;
  QPoint pressAt_;
  bool pressing_ = false;
};

// The phone sheet of the person's actions, titled with the person's name:
// one row per entry in list order; a row closes the sheet, then acts.
QCoro::Task<void> showUserActionsSheet(QWidget* context, QString title, std::vector<MenuAction> actions);

}  // namespace kivora
