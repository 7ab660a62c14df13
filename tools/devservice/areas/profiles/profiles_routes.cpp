// The signed-in user's own profile and the people they follow.
//   PATCH  /users/@me                 display name, bio, pronouns, name style,
//        accent colour, custom status text and decorations; USER_UPDATE to
//        the account's sessions; the whole record back
//   POST   /users/@me/avatar          a picture (multipart "file"); the knob
//   POST   /users/@me/banner          "profiles.moderation" ("approved" when
//        unset, "pending" or "rejected") decides, "profiles.reason" is the
//        reason given with a rejection, "profiles.delay_ms" holds the answer
//   GET    /store/catalog             the decorations on offer
//   GET    /store/entitlements        the decorations the account owns
//   GET    /users/@me/following       the people the account follows
//   PUT    /users/:user_id/follow     follows; the knob "profiles.follow_status"
//   DELETE /users/:user_id/follow     (403 or 404) refuses both
#include <QTimer>

#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

// These handlers serve the signed-in account's profile, its follow list and its decorations,
// straight from the JSON document the store holds. Profile edits and accepted pictures change the
// user's record in place, then dispatch USER_UPDATE to that same account. Following and
// unfollowing rewrite one list per account under "following" in the document, the list the GET
// route returns. Fault knobs are read on each upload or follow request, so a changed knob counts
// from the next one.
const char* const kEditable[] = {"display_name", "bio",          "pronouns",   "name_style",
                                 "accent_color", "status_text", "decorations"};

Reply patchMe(RequestContext& ctx) {
  Store& store = ctx.service.store();
  Json* user = store.user(ctx.userId);
  if (!user) return Reply::notFound(QStringLiteral("Unknown user."));
  if (!ctx.body.is_object()) return Reply::badRequest(QStringLiteral("A JSON object is expected."));
  Json changes = Json::object();
  // Every field is checked into a separate object before the record is touched, so one bad value
  // refuses the request and leaves the user unchanged. Keys outside kEditable are skipped without
  // an error.
  for (const char* key : kEditable) {
    if (!ctx.body.contains(key)) continue;
    const Json& value = ctx.body[key];
    // Decorations must be an object and the other fields strings, so {"bio": null} is refused with
    // "Invalid bio."; a text is cleared by sending an empty string.
    if (std::string(key) == "decorations" ? !value.is_object() : !value.is_string())
      return Reply::badRequest(QStringLiteral("Invalid %1.").arg(QLatin1String(key)));
    changes[key] = value;
  }
  // Each value replaces the old one whole. A decorations object is not merged with the stored one,
  // so a slot left out of it is gone.
  for (auto it = changes.begin(); it != changes.end(); ++it) (*user)[it.key()] = it.value();
  // The event carries just the changed fields and the id, while the HTTP answer carries the whole
  // record. A body with no editable key still dispatches an event holding the id alone.
  Json event = changes;
  event["id"] = utf8(ctx.userId);
  ctx.service.gateway().dispatch(QStringLiteral("USER_UPDATE"), event, {ctx.userId});
  return Reply::json(store.selfUser(ctx.userId));
}

// Serves both picture routes, with the flag choosing the record's key and the file the address
// points at. The sent bytes are only checked for being present; they are neither decoded nor
// stored.
Reply upload(RequestContext& ctx, bool banner) {
  Store& store = ctx.service.store();
  Json* user = store.user(ctx.userId);
  if (!user) return Reply::notFound(QStringLiteral("Unknown user."));
  if (ctx.rawBody.isEmpty()) return Reply::badRequest(QStringLiteral("A picture is expected."));
  FaultKnobs& knobs = ctx.service.knobs();
  const Json& decided = knobs.value(QStringLiteral("profiles.moderation"));
  const QString moderation = decided.is_string() ? QString::fromStdString(decided.get<std::string>()) : QStringLiteral("approved");
  const char* key = banner ? "banner_url" : "avatar_url";
  Json reply{{"moderation", utf8(moderation)}};
  // Only "rejected" leaves the record alone. Any other text, "pending" included, stores the new
  // address and dispatches the event. The fresh id in "v" makes each upload's address differ
  // although the file behind it is the same.
  if (moderation == QLatin1String("rejected")) {
    reply["reason"] = knobs.value(QStringLiteral("profiles.reason"));
  } else {
    // The seed's own pictures stand for what was sent.
    const QString url = QStringLiteral("/api/v1/files/%1?v=%2").arg(banner ? QStringLiteral("700000000000000003")
                                                                            : QStringLiteral("700000000000000002"))
                            .arg(store.newId());
    (*user)[key] = utf8(url);
    ctx.service.gateway().dispatch(QStringLiteral("USER_UPDATE"), Json{{"id", utf8(ctx.userId)}, {key, utf8(url)}},
                                   {ctx.userId});
  }
  // After a rejection this is the picture the record already had, or null if it had none.
  reply[key] = (*user)[key];
  // The record and the event are already done at this point, so the delay holds back the HTTP
  // answer alone, and sessions can hear of the picture before the uploader gets a reply.
  const qint64 delay = knobs.integer(QStringLiteral("profiles.delay_ms"), 0);
  if (delay <= 0) return Reply::json(reply);
  // The lambda owns the handle and a copy of the reply, because the request context may be gone
  // when the timer fires. Passing the service as the timer's context drops the callback if the
  // service is destroyed first.
  auto handle = std::make_shared<ReplyHandle>(ctx.later());
  QTimer::singleShot(int(delay), &ctx.service, [handle, reply] { handle->send(Reply::json(reply)); });
  return Reply::later();
}

// Returns a reference into the store's document, so changes made through it are kept. A missing or
// wrongly typed container is replaced by an empty one, which means that even a plain GET can add
// an empty list for the account.
Json& following(Store& store, const QString& userId) {
  Json& all = store.doc()["following"];
  if (!all.is_object()) all = Json::object();
  Json& mine = all[utf8(userId)];
  if (!mine.is_array()) mine = Json::array();
  return mine;
}

Reply follow(RequestContext& ctx, bool on) {
  Store& store = ctx.service.store();
  const QString other = ctx.param(QStringLiteral("user_id"));
  // The knob is looked at before the target and applies to following and unfollowing alike. Values
  // other than 403 and 404 change nothing.
  const qint64 refused = ctx.service.knobs().integer(QStringLiteral("profiles.follow_status"), 0);
  if (refused == 403) return Reply::forbidden(QStringLiteral("This person cannot be followed."));
  if (refused == 404 || !store.user(other)) return Reply::notFound(QStringLiteral("Unknown user."));
  if (other == ctx.userId) return Reply::badRequest(QStringLiteral("You cannot follow yourself."));
  Json& mine = following(store, ctx.userId);
  // Old entries for this person are removed first, so following twice leaves one entry, now last
  // and with current public data. erase returns the next position, hence no step forward in that
  // case. Unfollowing someone not in the list succeeds as well.
  for (auto it = mine.begin(); it != mine.end();)
    it = text(*it, "id") == other ? mine.erase(it) : it + 1;
  if (on) mine.push_back(store.publicUser(other));
  return Reply::noContent();
}

// A seeded catalogue object is used whole, even an empty one; the three built-in decorations
// appear only when the seed has no such object.
Json catalogOf(const Store& store) {
  const Json& seeded = member(member(store.doc(), "community"), "store_catalog");
  if (seeded.is_object()) return seeded;
  return Json{{"decorations",
               {{{"id", "decor:aurora"}, {"name", "Aurora"}}, {{"id", "decor:ember"}, {"name", "Ember"}},
                {{"id", "decor:tide"}, {"name", "Tide"}}}}};
}

RouteModule profilesRoutes("profiles", [](DevService& s) {
  s.api("PATCH", "/users/@me", patchMe);
  s.api("POST", "/users/@me/avatar", [](RequestContext& ctx) { return upload(ctx, false); });
  s.api("POST", "/users/@me/banner", [](RequestContext& ctx) { return upload(ctx, true); });
  s.api("GET", "/store/catalog", [](RequestContext& ctx) { return Reply::json(catalogOf(ctx.service.store())); });
  s.api("GET", "/store/entitlements", [](RequestContext& ctx) {
    const Json& owned = member(member(member(ctx.service.store().doc(), "community"), "entitlements"), utf8(ctx.userId));
    // An account without seeded entitlements gets an empty list rather than null or an error.
    return Reply::json(Json{{"decorations", owned.is_array() ? owned : Json::array()}});
  });
  s.api("GET", "/users/@me/following",
        [](RequestContext& ctx) { return Reply::json(following(ctx.service.store(), ctx.userId)); });
  s.api("PUT", "/users/:user_id/follow", [](RequestContext& ctx) { return follow(ctx, true); });
  s.api("DELETE", "/users/:user_id/follow", [](RequestContext& ctx) { return follow(ctx, false); });
});

}  // namespace

}  // namespace kivora::devservice
