// Game-master marks: the latest mark of each user, and every copy of that
// user the state holds rewritten when it changes (the own account,
// direct-message recipients, members, relationships, message authors and
// the authors of reply previews), so every screen shows the new badge
// without a reload. A badge event steps the refresh generation, so a lookup
// that started before it answers too late.
#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

bool flag(const Json& user, std::string_view key) { return isTrue(field(field(user, "flags"), key)); }

// Whether a JSON id names the user, without building a text for a string id.
bool names(const Json& value, const std::string& userId) {
  if (value.is_string()) return value.get_ref<const std::string&>() == userId;
  return !value.is_null() && string(value).toStdString() == userId;
}

}  // namespace

bool CommunityArea::hasGameMasterBadge(const User& user) const {
  const auto remembered = _gameMasterBadges_.constFind(user.id());
  if (remembered != _gameMasterBadges_.cend()) return *remembered;
  return flag(user.json(), "gm");
}

Json CommunityArea::_withGameMasterBadge(const Json& user, bool gm) {
  Json copy = user.is_object() ? user : Json::object();
  Json flags = object(field(user, "flags"));
  flags["gm"] = gm;
  copy["flags"] = std::move(flags);
  const Json& badges = field(user, "badges");
  if (badges.is_array()) {
    Json next = Json::array();
    for (const Json& b : badges)
      if (!isText(b, "gm")) next.push_back(b);
    // Owners, staff and bots carry their own badges instead.
    const bool exempt = flag(user, "owner") || flag(user, "staff") || isTrue(user, "bot") || flag(user, "bot");
    if (gm && !exempt) next.push_back("gm");
    copy["badges"] = std::move(next);
  }
  return copy;
}

void CommunityArea::applyGameMasterBadge(const QString& userId, bool gm) {
  ++_badgeRefreshGeneration_;
  _applyGameMasterBadge(userId, gm);
}

void CommunityArea::_applyGameMasterBadge(const QString& userId, bool gm) {
  const auto remembered = _gameMasterBadges_.constFind(userId);
  if (remembered != _gameMasterBadges_.cend() && *remembered == gm) return;
  _gameMasterBadges_.insert(userId, gm);
  KivoraState& state = root();
  const std::string id = userId.toStdString();

  if (const std::optional<User>& own = state.session().user(); own && own->id() == userId) {
    state.session().receiveUserUpdate(_withGameMasterBadge(own->json(), gm));
    auto refresh = [](QPointer<SessionArea> session) -> QCoro::Task<void> {
      try {
        if (session) co_await session->refreshProfile();
      } catch (...) {
        // The mark is applied already; the profile follows when it can.
      }
    };
    detach(refresh(QPointer<SessionArea>(&state.session())), "profile refresh");
  }

  bool dmsChanged = false;
  for (Channel& c : dms_) {
    const Json& recipients = field(c.json(), "recipients");
    if (!recipients.is_array() ||
        std::none_of(recipients.begin(), recipients.end(), [&](const Json& r) { return names(field(r, "id"), id); }))
      continue;
    Json next = c.json();
    Json rewritten = Json::array();
    for (const Json& r : recipients) rewritten.push_back(names(field(r, "id"), id) ? _withGameMasterBadge(r, gm) : r);
    next["recipients"] = std::move(rewritten);
    c = Channel(std::move(next), c.viewerId());
    dmsChanged = true;
  }
  if (dmsChanged) ++dmsRevision_;

  auto rewriteHolders = [&](std::vector<Json>& list) {
    bool changed = false;
    for (Json& holder : list) {
      const Json& user = field(holder, "user");
      if (!user.is_object() || !names(field(user, "id"), id)) continue;
      holder["user"] = _withGameMasterBadge(user, gm);
      changed = true;
    }
    return changed;
  };
  if (rewriteHolders(members_)) ++membersRevision_;
  if (rewriteHolders(relationships_)) ++relationshipsRevision_;

  // Messages: an author, or the author a reply preview quotes. A held
  // history may be long: one pass over each message's members finds both.
  auto rewriteMessage = [&](const Json& m) -> std::optional<Json> {
    if (!m.is_object()) return std::nullopt;
    const Json* authorValue = nullptr;
    const Json* replyValue = nullptr;
    for (const auto& [key, value] : m.get_ref<const Json::object_t&>()) {
      if (key.size() == 6 && key == "author")
        authorValue = &value;
      else if (key.size() == 8 && key == "reply_to")
        replyValue = &value;
    }
    static const Json none;
    const Json& author = authorValue ? *authorValue : none;
    const Json& quoted = replyValue ? field(*replyValue, "author") : none;
    const bool own = author.is_object() && names(field(author, "id"), id);
    const bool quotes = quoted.is_object() && names(field(quoted, "id"), id);
    if (!own && !quotes) return std::nullopt;
    Json next = m;
    if (own) next["author"] = _withGameMasterBadge(author, gm);
    if (quotes) next["reply_to"]["author"] = _withGameMasterBadge(quoted, gm);
    return next;
  };
  state.messages().rewriteHeldMessages(rewriteMessage, userId);
  if (_activeThread_) {
    bool changed = false;
    auto rewriteHeld = [&](Message& m) {
      if (std::optional<Json> next = rewriteMessage(m.json())) {
        m = Message(std::move(*next));
        changed = true;
      }
    };
    rewriteHeld(_activeThread_->root);
    for (Message& m : _activeThread_->replies) rewriteHeld(m);
    if (changed) ++_activeThread_->_revision;
  }
  revision().step();
}

void CommunityArea::refreshGameMasterBadges() {
  const qint64 generation = ++_badgeRefreshGeneration_;
  if (_gameMasterBadges_.isEmpty()) return;
  QHash<QString, bool> pending = _gameMasterBadges_;
  const QHash<QString, bool> copied = pending;
  std::vector<Json> seen;
  for (const Channel& c : std::as_const(dms_))
    for (const Json& r : objects(field(c.json(), "recipients"))) seen.push_back(r);
  for (const Json& r : relationships_) seen.push_back(object(field(r, "user")));
  for (const Json& user : seen) {
    const Json& gm = field(field(user, "flags"), "gm");
    if (!gm.is_boolean()) continue;
    const QString userId = stringAt(user, "id");
    if (pending.remove(userId) > 0) _applyGameMasterBadge(userId, gm.get<bool>());
  }
  for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
    auto lookup = [](QPointer<CommunityArea> self, QString userId, qint64 generation,
                     bool before) -> QCoro::Task<void> {
      if (!self) co_return;
      try {
        QCoro::Task<Json> fetch =
            self->root().api().request(QStringLiteral("GET"), apiPath({QStringLiteral("users"), userId}));
        const Json answer = co_await std::move(fetch);
        if (!self || self->root().disposed() || self->_badgeRefreshGeneration_ != generation) co_return;
        // A badge event for this user meanwhile has the last word.
        if (self->_gameMasterBadges_.value(userId, !before) != before) co_return;
        const Json& gm = field(field(answer, "flags"), "gm");
        if (!gm.is_boolean()) co_return;
        self->_applyGameMasterBadge(userId, gm.get<bool>());
        self->root().notifyListeners();
      } catch (...) {
        // The remembered mark stays.
      }
    };
    detach(lookup(QPointer<CommunityArea>(this), it.key(), generation, copied.value(it.key())), "badge refresh");
  }
}

void CommunityArea::_clearGameMasterBadges() {
  ++_badgeRefreshGeneration_;
  _gameMasterBadges_.clear();
}

}  // namespace kivora
