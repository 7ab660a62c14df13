/*
 * Shows one invite as a card with a join button, or as a single failure line, and redraws itself
 * from its state whenever that state changes. Everything visible is made in rebuild(), which reads
 * shownInvite() and usable(); other methods change the fields first and then call it. The first
 * show event schedules a lookup for the next frame, and its answer becomes the preview that is
 * drawn in place of the invite handed in. Lookups and joins run detached and carry the request
 * count they started with, so raising that count is how the card disowns work still under way.
 */
#include "ui/invites/invite_card.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "data/api_error.h"
#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "model/links/invite_links.h"
#include "model/records/guild.h"
#include "model/records/user.h"
#include "state/community/community_area.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/avatar.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_live_text.h"
#include "ui/kit/kivora_image.h"
#include "ui/kit/official_badge.h"
#include "ui/kit/perform.h"

namespace kivora {

namespace {

constexpr int kInvitePadding = 12;
constexpr double kInviteRadius = 10;
constexpr double kInviteBannerRadius = 8;
constexpr double kInviteIconSize = 36;

class InviteBannerImage : public KivoraImage {
 public:
  using KivoraImage::KivoraImage;
  bool hasHeightForWidth() const override { return true; }
  // Keeps the banner at 16:9 with integer division: a width of 320 gives a height of 180.
  int heightForWidth(int width) const override { return width * 9 / 16; }
};

// The join of one press: a failure that marks the invite unusable comes
// back as its code; any other failure goes on to the action runner.
QCoro::Task<void> joinInviteOnce(DiscoveryDeps deps, QString code, std::function<bool()> isCurrent,
                           std::function<void(QString)> unusable) {
  try {
    QCoro::Task<void> joining = deps.community.acceptInvite(code, isCurrent);
    co_await std::move(joining);
  } catch (const ApiError& error) {
    // A failure that arrives after the card was hidden, destroyed or given another invite ends
    // quietly here, so the action runner never hears of it.
    if (!isCurrent()) co_return;
    // A 404 counts whatever its code, and a code starting with "invite_" counts whatever its
    // status. A 500 with another code is rethrown below.
    if (error.status() == 404 || error.code().startsWith(QLatin1String("invite_"))) {
      unusable(error.code());
      co_return;
    }
    throw;
  }
}

// The arguments are taken by value because this coroutine outlives the join() call that starts it.
// The card may be destroyed while the join is suspended, so it is tested again before done runs.
QCoro::Task<void> joinFromInviteCard(QPointer<InviteCard> card, DiscoveryDeps deps, QString code,
                           std::function<bool()> isCurrent, std::function<void(QString)> unusable,
                           std::function<void()> done) {
  QCoro::Task<void> run =
      perform(card, [deps, code, isCurrent, unusable] { return joinInviteOnce(deps, code, isCurrent, unusable); });
  co_await std::move(run);
  if (card) done();
}

// The card and the current() test are checked after the await, since both may have changed while
// the request ran. Nothing is thrown to the caller, which runs this detached.
QCoro::Task<void> lookupCardInvite(QPointer<InviteCard> card, DiscoveryDeps deps, QString code,
                               std::function<bool()> current, std::function<void(Json)> answered,
                               std::function<void(QString)> notFound) {
  try {
    QCoro::Task<Json> asking = deps.api.request(QStringLiteral("GET"), apiPath({QStringLiteral("invites"), code}));
    Json answer = co_await std::move(asking);
    if (card && current()) answered(std::move(answer));
  } catch (const ApiError& error) {
    // Only "not found" says something about the invite; every other failure
    // leaves the card as it was.
    if (card && current() && error.status() == 404) notFound(error.code());
  } catch (...) {
  }
}

}  // namespace

// The clock is read from deps_, as the parameter has already been moved from; this relies on deps_
// being declared before frames_. No lookup starts here, because a card that is never shown should
// not ask.
InviteCard::InviteCard(DiscoveryDeps deps, Json invite, bool bannerRoom, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), invite_(std::move(invite)), frames_(deps_.clock), bannerRoom_(bannerRoom) {
  setObjectName(QStringLiteral("invite-card"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(kInvitePadding, kInvitePadding, kInvitePadding, kInvitePadding);
  column_->setSpacing(0);
  lookupSlot_ = frames_.add([this] { lookup(); });
  viewer_ = viewerNow();
  rebuild();
}

// A QPointer to the card still reads as set while this body runs, so the raised count is what
// makes the pending checks fail from here on.
InviteCard::~InviteCard() { ++requestCount_; }

// The viewer is identified by the API object's address, the whole user record as text and the
// session family. A change to any field of the user record therefore counts as another viewer and
// hides the preview.
InviteCard::Viewer InviteCard::viewerNow() const {
  const std::optional<User>& user = deps_.session.user();
  return Viewer{&deps_.api, user ? QString::fromStdString(dumpJson(user->json())) : QString(),
                deps_.session.sessionFamily()};
}

// A preview made for another viewer is passed over here, not erased. The reference points into the
// card's own members, so it must not be kept across setInvite() or a new lookup answer.
const Json& InviteCard::shownInvite() const {
  if (preview_ && viewer_ == viewerNow()) return *preview_;
  return invite_;
}

// A card that knows only a code has no guild object, so it counts as unusable until a lookup
// brings one.
bool InviteCard::usable() const {
  const Json& shown = shownInvite();
  const Json& guild = field(shown, "guild");
  return !lookupFailed_ && !isFalse(shown, "valid") && guild.is_object();
}

QString InviteCard::failureText() const { return failure_ ? failure_->text() : QString(); }
QString InviteCard::countsText() const { return counts_; }

void InviteCard::setInvite(Json invite) {
  // Both comparisons need the old invite, so they must come before the move below.
  const bool sameCode = stringAt(invite, "code") == stringAt(invite_, "code");
  const bool changed = inviteShownChanged(invite_, invite);
  invite_ = std::move(invite);
  // With the same code, content and viewer, the preview and any running lookup or join stay valid,
  // and only the drawing is refreshed.
  if (sameCode && !changed && viewer_ == viewerNow()) {
    rebuild();
    return;
  }
  // Makes every lookup and join begun for the previous invite stale. joining_ is left alone,
  // because the running join clears it when it ends.
  ++requestCount_;
  preview_.reset();
  lookupFailed_ = false;
  failureCode_.reset();
  rebuild();
  // Before the first show nothing is scheduled here; showEvent() does it later.
  if (shownOnce_) schedulePreview();
}

void InviteCard::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Qt sends a show event each time the card is shown again, and only the first may schedule a
  // lookup.
  if (shownOnce_) return;
  shownOnce_ = true;
  schedulePreview();
}

void InviteCard::schedulePreview() {
  // Renewing viewer_ would make an older viewer's preview look current, so callers must arrive
  // with preview_ empty, as both do.
  viewer_ = viewerNow();
  if (!inviteNeedsLookup(invite_)) return;
  // Remembers which invite the frame callback is for. If this is 0 and setInvite() then raises the
  // count to 1 with an invite that needs no lookup, the callback compares 0 with 1 and stops.
  scheduledCount_ = requestCount_;
  // After the frame that draws the card: the conversation scrolls first.
  frames_.request(lookupSlot_);
}

void InviteCard::lookup() {
  const int count = scheduledCount_;
  const Viewer viewer = viewer_;
  const QString code = stringAt(invite_, "code");
  QPointer<InviteCard> self(this);
  // Tested once before asking and again when the answer is back; a hidden card fails it too.
  const auto current = [self, count, viewer] {
    return self && self->isVisible() && self->requestCount_ == count && self->viewerNow() == viewer;
  };
  if (!current() || code.isEmpty()) return;
  detach(lookupCardInvite(
             self, deps_, code, current,
             [self, code](Json answer) {
               if (!self || stringAt(self->invite_, "code") != code) return;
               const Json& guild = field(answer, "guild");
               if (!guild.is_object() || guild.empty()) return;
               // join() takes its code from the invite shown, so the answer must carry the code
               // this card was opened with.
               answer["code"] = code.toStdString();
               self->preview_ = std::move(answer);
               self->rebuild();
             },
             [self](QString failure) {
               if (!self) return;
               self->lookupFailed_ = true;
               self->failureCode_ = failure;
               self->rebuild();
             }),
         "invite lookup");
}

void InviteCard::join() {
  if (joining_ || !usable()) return;
  joining_ = true;
  // joining_ is already set, so the button made by this rebuild is disabled and a second press
  // cannot start another join.
  rebuild();
  const QString code = stringAt(shownInvite(), "code");
  const int count = requestCount_;
  const std::optional<User>& user = deps_.session.user();
  const QString userId = user ? user->id() : QString();
  const std::optional<QString> family = deps_.session.sessionFamily();
  QPointer<InviteCard> self(this);
  SessionArea& session = deps_.session;
  const auto isCurrent = [self, count] { return self && self->isVisible() && self->requestCount_ == count; };
  // Narrower than viewerNow(): only the user's id and session family count, so an edit to the
  // user's record during the join does not drop its failure.
  const auto sameViewer = [self, &session, userId, family] {
    if (!self) return false;
    const std::optional<User>& now = session.user();
    return (now ? now->id() : QString()) == userId && session.sessionFamily() == family;
  };
  detach(joinFromInviteCard(
             self, deps_, code, isCurrent,
             [self, isCurrent, sameViewer](QString failure) {
               if (!self || !isCurrent() || !sameViewer()) return;
               // No rebuild is needed here, because the done callback below runs afterwards and
               // draws the failure.
               self->lookupFailed_ = true;
               self->failureCode_ = failure;
             },
             [self] {
               if (!self) return;
               // Cleared even when the invite changed during the join, otherwise the new invite's
               // button would stay disabled.
               self->joining_ = false;
               self->rebuild();
             }),
         "invite join");
}

void InviteCard::rebuild() {
  while (QLayoutItem* item = column_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // This can run inside the click of the very button being removed, so the widget is hidden at
      // once and deleted later. The layout item is separate and is freed by hand, since takeAt()
      // gives up its ownership.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  join_ = nullptr;
  failure_ = nullptr;
  counts_.clear();
  const auto t = deps_.texts.t;
  const Json& shown = shownInvite();
  if (!usable()) {
    const Json& reason = field(shown, "reason");
    QString code;
    // A reason given by the invite itself wins over the code left by a failed lookup or join.
    if (!reason.is_null() && !reason.is_discarded()) code = string(reason);
    else if (failureCode_) code = *failureCode_;
    failure_ = new KLiveText(QString(), this);
    failure_->setObjectName(QStringLiteral("inviteFailure"));
    failure_->setTextFormat(Qt::PlainText);
    failure_->setWordWrap(true);
    setThemedTextColor(failure_, [](const KivoraTheme& th) { return th.colors.onSurfaceVariant; });
    column_->addWidget(failure_);
    failure_->setLiveText(t(inviteFailureKey(code)));
    return;
  }
  const Json& server = field(shown, "guild");
  const QString banner = stringAt(server, "banner_url");
  if (!banner.isEmpty() && bannerRoom_) {
    KivoraImage::Options options;
    options.fit = KImageFit::cover;
    options.thumbnail = true;
    options.cornerRadius = kInviteBannerRadius;
    auto* image = new InviteBannerImage(banner, options, this);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    image->setSizePolicy(policy);
    column_->addWidget(image);
    column_->addSpacing(8);
  }
  const bool official = Guild(server).verifiedOfficial();
  const QString label = t(QStringLiteral("officialCommunity"));
  auto* tile = new QWidget(this);
  auto* row = new QHBoxLayout(tile);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  Avatar::Options picture;
  picture.image = stringAt(server, "icon_url");
  // The badge needs no parent, as the row belongs to tile and the layout reparents what it is
  // given.
  row->addWidget(new OfficialAvatarBadge(official, label, new Avatar(stringAt(server, "name"), kInviteIconSize, picture)));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(new OfficialGuildName(stringAt(server, "name"), label, official,
                                         KivoraTheme::of(this).text.titleSmall, 1, tile));
  counts_ = inviteCounts(shown, t);
  if (!counts_.isEmpty()) {
    auto* counts = new QLabel(counts_, tile);
    counts->setObjectName(QStringLiteral("inviteCounts"));
    counts->setTextFormat(Qt::PlainText);
    setThemedTextColor(counts, [](const KivoraTheme& th) { return th.colors.onSurfaceVariant; });
    texts->addWidget(counts);
  }
  row->addLayout(texts, 1);
  column_->addWidget(tile);
  column_->addSpacing(8);
  QPointer<InviteCard> self(this);
  join_ = new KButton(QStringLiteral("join"), [self] {
    if (self) self->join();
  }, this);
  join_->setObjectName(QStringLiteral("inviteJoin"));
  // The enabled state is set only here, so each change of joining_ has to be followed by a
  // rebuild.
  join_->setEnabled(!joining_);
  column_->addWidget(join_);
}

void InviteCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraSurfaces surfaces = KivoraSurfaces::of(this);
  QPainterPath path;
  // The half pixel inset keeps the 1 pixel outline inside the widget: at a width of 300 the path
  // runs from 0.5 to 299.5 and the stroke covers 0 to 300.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kInviteRadius, kInviteRadius);
  p.fillPath(path, surfaces.container);
  p.setPen(QPen(surfaces.line, 1));
  p.drawPath(path);
}

}  // namespace kivora
