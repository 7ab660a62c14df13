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

// POST "/dms" with `body`, then as above: the conversation joins the list
// (once), the open guild is left and the conversation opens. The service's
// answer, or an empty object when nothing was opened (no channel in the
// answer, or the account or its sign-in changed while it was on its way).
QCoro::Task<Json> makeAndOpenConversation(OpenDmDeps deps, Json body);

}  // namespace kivora
