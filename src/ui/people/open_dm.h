#pragma once
// Opening, and if needed making, the one-to-one conversation with a person:
// the one way the profile, the friends page, the menus on a person and the
// profile card start a private conversation.
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "model/records/user.h"
#include "ui/screen_texts.h"

namespace kivora {

class CommunityArea;
class HttpApi;
class NavigationArea;
class SessionArea;

struct OpenDmDeps {
  SessionArea& session;
  CommunityArea& community;
  NavigationArea& navigation;
  HttpApi& api;
  ScreenTexts texts;
};

// The body POST "/dms" carries for `personId`.
Json openDmBody(const QString& personId);

// A teen account writes only to friends: ApiErrorDisplay "teenPrivacy"
// before anything is sent. Otherwise POST "/dms"; the conversation joins the
// list (once), the open guild is left and the conversation opens. The
// request's ApiError reaches the caller. An answer that arrives after the
// account or its sign-in changed opens nothing.
QCoro::Task<void> openDm(OpenDmDeps deps, User person);

}  // namespace kivora
