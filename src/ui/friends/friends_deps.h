#pragma once
// What the friends screens (the page, its rows, the friends header and the
// new-group chooser) read and call. The shell makes it from the state's
// root.
#include <QPointer>
#include <QRectF>
#include <functional>
#include <qcoro/qcorotask.h>

#include "model/records/user.h"
#include "ui/people/user_context_actions.h"
#include "ui/screen_texts.h"

class QWidget;

namespace kivora {

class CommunityArea;
class HttpApi;
class NavigationArea;
class SessionArea;
class ValueSignalBase;

struct FriendsDeps {
  SessionArea& session;
  CommunityArea& community;
  NavigationArea& navigation;
  HttpApi& api;
  ScreenTexts texts;
  // The menu on a person, its region and the conversation with a person.
  UserContextDeps people;
  // Steps on any presence change; none: the one the window's context offers.
  ValueSignalBase* presence = nullptr;
  // A person's profile, beside `anchor` on the desktop layout.
  std::function<void(QWidget* context, User user, QRectF anchor)> showProfile = {};
  // The new-group chooser at `context`.
  std::function<void(QWidget* context)> newGroup = {};
  // The phone shell's navigation panel; none outside the phone shell.
  std::function<void()> showServers = {};
  // The identity line of the signed-in user.
  std::function<QWidget*(QWidget* parent)> identity = {};
};

// Accepts the person's request (PUT "/relationships/" + id) or removes the
// relationship (DELETE, "already gone" counted as done), then reads the
// list again; the list is kept only while the asking sign-in still is.
QCoro::Task<void> changeRelationship(FriendsDeps deps, QString userId, bool accept);

}  // namespace kivora
