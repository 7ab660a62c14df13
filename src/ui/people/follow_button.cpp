/*
 * Provides two controls for a person: one to follow or unfollow, one for the friend relationship.
 * FollowButton collects facts from the session, the community and its own request, lets
 * followShown() decide, and applies the answer in refresh(). ProfileFriendAction rebuilds its
 * single child, a button or a tag, when the relationships change. Their requests are coroutines
 * that can outlive the widget, so each holds a QPointer to it and checks that after waiting before
 * touching members.
 */
#include "ui/people/follow_button.h"

#include <QHBoxLayout>

#include "data/api_error.h"
#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/session/session_area.h"
#include "ui/kit/k_button.h"
#include "ui/kit/perform.h"
#include "ui/people/profile_tag.h"

namespace kivora {

namespace {

// Constructing the layout with `owner` installs it there, which is why later code can reach it
// through layout().
QHBoxLayout* peopleButtonRow(QWidget* owner) {
  auto* row = new QHBoxLayout(owner);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  return row;
}

}  // namespace

// The first entry for this person decides; an empty string means there is none.
QString relationshipWith(const CommunityArea& community, const QString& userId) {
  for (const Json& r : community.relationships())
    if (stringAt(field(r, "user"), "id") == userId) return stringAt(r, "type");
  return {};
}

// The order of the tests matters. `following` comes before the permission tests, so a person who
// no longer allows follows can still be unfollowed. A shared membership stands in for
// followAllowed. A teen viewer is offered an adult only when they are friends: viewerTeen true,
// personTeen false and isFriend false gives nothing.
FollowShown followShown(const FollowFacts& f) {
  if (f.system) return FollowShown::nothing;
  if (f.self || f.hidden || !f.loaded || f.blocked) return FollowShown::nothing;
  if (f.following) return FollowShown::unfollow;
  if (!f.member && !f.followAllowed) return FollowShown::nothing;
  if (f.viewerTeen && !f.personTeen && !f.isFriend) return FollowShown::nothing;
  return FollowShown::follow;
}

FollowButton::FollowButton(PeopleButtonDeps deps, User user, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), user_(std::move(user)) {
  setObjectName(QStringLiteral("follow-button"));
  auto* row = peopleButtonRow(this);
  button_ = new KButton(
      QStringLiteral("follow"), [this] { detach(perform(this, [this] { return press(); }), "follow"); },
      KButton::Options{std::nullopt, true}, this);
  row->addWidget(button_);
  refresh();
}

// Computed afresh on each call, so refresh() works from the current community lists. Without a
// signed-in user both self and viewerTeen are false.
FollowFacts FollowButton::facts() const {
  FollowFacts f;
  const QString id = user_.id();
  f.system = isTrue(field(user_.json(), "flags"), "system");
  const std::optional<User>& own = deps_.session.user();
  f.self = own && own->id() == id;
  f.hidden = hidden_;
  f.loaded = loaded_;
  f.following = following_;
  // The loop does not stop at the first match, so flags from several entries for one person add
  // up.
  for (const Json& r : deps_.community.relationships()) {
    if (stringAt(field(r, "user"), "id") != id) continue;
    if (stringAt(r, "type") == QLatin1String("blocked")) f.blocked = true;
    if (stringAt(r, "type") == QLatin1String("friend")) f.isFriend = true;
  }
  for (const Json& m : deps_.community.members())
    if (stringAt(field(m, "user"), "id") == id) f.member = true;
  f.followAllowed = isTrue(user_.json(), "follow_allowed");
  f.viewerTeen = own && own->teen();
  f.personTeen = user_.teen();
  return f;
}

void FollowButton::refresh() {
  shown_ = followShown(facts());
  // When nothing is to be shown the old button is kept as it is, merely hidden, so button_ can be
  // used below in either case.
  if (shown_ != FollowShown::nothing) {
    const QString key = shown_ == FollowShown::unfollow ? QStringLiteral("unfollow") : QStringLiteral("follow");
    if (button_->labelKey() != key) {
      // The key is fixed per button; a new one replaces it.
      auto* next = new KButton(
          key, [this] { detach(perform(this, [this] { return press(); }), "follow"); },
          KButton::Options{std::nullopt, true}, this);
      layout()->replaceWidget(button_, next);
      // Deleted later rather than at once, because refresh() can run from work that this button's
      // own click started.
      button_->deleteLater();
      button_ = next;
    }
  }
  button_->setEnabled(!busy_);
  setVisible(shown_ != FollowShown::nothing);
}

void FollowButton::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // refresh() hides and shows this widget itself, so show events can repeat; the flag keeps the
  // list to one request.
  if (started_) return;
  started_ = true;
  detach(load(), "following list");
}

QCoro::Task<void> FollowButton::load() {
  QPointer<FollowButton> self(this);
  try {
    QCoro::Task<Json> reading = deps_.api.request(QStringLiteral("GET"), QStringLiteral("/users/@me/following"));
    const Json list = co_await std::move(reading);
    if (!self) co_return;
    const QString id = user_.id();
    // A reply that is not a list counts as read, with nobody found in it. Entries that are not
    // objects are skipped.
    if (list.is_array())
      for (const Json& u : list)
        if (u.is_object() && stringAt(u, "id") == id) following_ = true;
    loaded_ = true;
  } catch (const ApiError& e) {
    if (!self) co_return;
    // Status 403 hides the button through hidden_. With other statuses loaded_ is not set here,
    // and followShown() offers nothing while it is false.
    hidden_ = e.status() == 403;
  } catch (...) {
    // Any failure leaves the list unread, so the button stays hidden.
  }
  if (self) refresh();
}

QCoro::Task<void> FollowButton::press() {
  QPointer<FollowButton> self(this);
  busy_ = true;
  refresh();
  // Remembered before the request, so that the method sent and the state set afterwards come from
  // the same value: true sends DELETE and ends as false.
  const bool was = following_;
  try {
    QCoro::Task<Json> sending =
        was ? deps_.api.request(QStringLiteral("DELETE"),
                                apiPath({QStringLiteral("users"), user_.id(), QStringLiteral("follow")}))
            : deps_.api.request(QStringLiteral("PUT"),
                                apiPath({QStringLiteral("users"), user_.id(), QStringLiteral("follow")}));
    co_await std::move(sending);
    // Changed only after the request succeeded; until then the disabled button keeps its old
    // label.
    if (self) following_ = !was;
  } catch (const ApiError& e) {
    // Other statuses make the button usable again with following_ unchanged, and the error goes on
    // to the caller.
    if (e.status() != 403 && e.status() != 404) {
      if (self) {
        busy_ = false;
        refresh();
      }
      throw;
    }
    // The service does not let this person be followed: the button goes.
    if (self) hidden_ = true;
  }
  if (!self) co_return;
  busy_ = false;
  refresh();
}

// Must agree with the branches in ProfileFriendAction::press(), since this names the action that
// one carries out. An empty or unknown relationship gets the caller's own label, and press() then
// sends a friend request.
QString friendActionLabel(const QString& relationship, const QString& label) {
  if (relationship == QLatin1String("friend")) return QStringLiteral("friends");
  if (relationship == QLatin1String("outgoing")) return QStringLiteral("cancelFriendRequest");
  if (relationship == QLatin1String("incoming")) return QStringLiteral("accept");
  if (relationship == QLatin1String("blocked")) return QStringLiteral("unblock");
  return label;
}

ProfileFriendAction::ProfileFriendAction(PeopleButtonDeps deps, User user, QString label, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), user_(std::move(user)), label_(std::move(label)) {
  setObjectName(QStringLiteral("profile-friend-action"));
  peopleButtonRow(this);
  connect(&deps_.community.revision(), &ValueSignalBase::changed, this, [this] {
    // The community's signal also fires for changes that have nothing to do with relationships;
    // comparing the revision avoids a needless rebuild.
    if (deps_.community.relationshipsRevision() != seenRevision_) rebuild();
  });
  // The tag receives text already translated, so it has to be made again when the texts change.
  if (deps_.texts.follow) deps_.texts.follow(this, [this] { rebuild(); });
  rebuild();
}

void ProfileFriendAction::rebuild() {
  seenRevision_ = deps_.community.relationshipsRevision();
  const QString relationship = relationshipWith(deps_.community, user_.id());
  const QString key = friendActionLabel(relationship, label_);
  // Both pointers are cleared after the delete, because press() tests button_ and a friend has
  // only a tag. Afterwards exactly one of the two is set.
  delete button_;
  button_ = nullptr;
  delete tag_;
  tag_ = nullptr;
  shownLabel_ = key;
  if (relationship == QLatin1String("friend")) {
    tag_ = new ProfileTag(deps_.texts.t(key), this);
    layout()->addWidget(tag_);
    return;
  }
  // The relationship is captured with the label, so a press does what the button said when it was
  // built.
  button_ = new KButton(key, [this, relationship] {
    detach(perform(this, [this, relationship] { return press(relationship); }), "friend action");
  }, this);
  // A rebuild can happen while press() is still waiting; the new button then starts disabled as
  // well.
  button_->setEnabled(!busy_);
  layout()->addWidget(button_);
}

// The relationship is taken by value: a rebuild during the wait destroys the button together with
// the captured string.
QCoro::Task<void> ProfileFriendAction::press(QString relationship) {
  QPointer<ProfileFriendAction> self(this);
  QPointer<CommunityArea> community(&deps_.community);
  busy_ = true;
  if (button_) button_->setEnabled(false);
  // Copied before the first wait, since user_ goes away with the widget.
  const QString id = user_.id();
  const QString username = user_.username();
  try {
    // Cancelling an outgoing request and lifting a block are the same call: both remove the
    // relationship.
    if (relationship == QLatin1String("outgoing") || relationship == QLatin1String("blocked")) {
      QCoro::Task<void> dropping = deps_.community.dropRelationship(id);
      co_await std::move(dropping);
    } else if (relationship == QLatin1String("incoming")) {
      QCoro::Task<void> accepting = deps_.community.acceptFriendRequest(id);
      co_await std::move(accepting);
    } else {
      // The request goes by name, not by id: username sam is sent as @sam.
      QCoro::Task<void> asking = deps_.community.sendFriendRequestTo(QLatin1Char('@') + username);
      co_await std::move(asking);
    }
    // The list is read again even when the view went meanwhile.
    if (community) {
      QCoro::Task<void> reloading = community->refreshRelationships();
      co_await std::move(reloading);
    }
  } catch (...) {
    // A failure while reading the list again also lands here, even though the action itself went
    // through.
    if (self) {
      busy_ = false;
      if (button_) button_->setEnabled(true);
    }
    throw;
  }
  if (!self) co_return;
  busy_ = false;
  // button_ may by now be a newer button than the one pressed, or null if the person has become a
  // friend.
  if (button_) button_->setEnabled(true);
}

}  // namespace kivora
