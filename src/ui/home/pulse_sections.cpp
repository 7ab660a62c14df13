/*
 * Turns the home pulse data into the greeting and the live block of the home page. A section owns
 * one body widget: rebuild() calls build(), which reads the session, the stores in deps_ and the
 * theme afresh, and swaps the result in for the old body. The live block picks one of three forms:
 * placeholders during a first load, a strip of live and voice cards, or a quiet card with recent
 * people. Click handlers outlive the build() call, so they hold copies of ids and names and
 * guarded pointers instead of references into the pulse.
 */
#include "ui/home/pulse_sections.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "model/home/pulse_rules.h"
#include "model/records/user.h"
#include "state/community/community_area.h"
#include "state/home/home_pulse_session.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/home/pulse_card.h"
#include "ui/home/pulse_pieces.h"
#include "ui/kit/avatar.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_clamped_text.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/kit/kivora_image.h"

namespace kivora {

namespace {


// A counter chip of the greeting: glyph and text in a rounded pill.
class PulseChip : public QWidget {
 public:
  // color tints the glyph only; the text keeps the label's own colour.
  PulseChip(uint code, QColor color, const QString& text, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pulse-chip"));
    setAccessibleName(text);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 12, 5);
    row->setSpacing(6);
    row->addWidget(new KAdaptiveIcon(pulseGlyph(code), 12, color, QString(), this));
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setFont(pulseFont(this, 13, QFont::DemiBold));
    row->addWidget(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const KivoraSurfaces s = KivoraSurfaces::of(this);
    p.setPen(QPen(s.line, 1));
    p.setBrush(s.container);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height as radius keeps the ends fully round however tall the text makes the chip.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  }
};

}  // namespace

// A missing or invalid time gives an empty string. Others are shown in local time: 18:05 UTC reads
// 20:05 where the offset is two hours.
QString pulseClock(const std::optional<QDateTime>& time) {
  if (!time || !time->isValid()) return {};
  return time->toLocalTime().toString(QStringLiteral("HH:mm"));
}

PulseSection::PulseSection(PulseSectionDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  auto* layout = pulseColumn(this);
  layout->setSizeConstraint(QLayout::SetDefaultConstraint);
}

// Only stores the session. What is on screen stays the same until rebuild() runs build() again.
void PulseSection::setSession(HomePulseSession* session) { session_ = session; }

HomePulseSession* PulseSection::session() const { return session_; }

// The new body is built before the old one is taken out, so for a moment both are children of the
// section. The old one is hidden at once because deleteLater() waits for the event loop; that
// delay matters when the rebuild is set off by a click inside the old body, whose button must
// survive its own handler. If build() returns null, the section is left empty.
void PulseSection::rebuild() {
  QWidget* next = build(this);
  if (body_) {
    layout()->removeWidget(body_);
    body_->hide();
    body_->deleteLater();
  }
  body_ = next;
  if (body_) layout()->addWidget(body_);
}

// Without a translator the key itself is shown.
QString PulseSection::t(const QString& key) const { return deps_.texts.t ? deps_.texts.t(key) : key; }

QString PulseSection::fill(const QString& key, const QString& n) const {
  return fillPlaceholders(t(key), {{QStringLiteral("n"), n}});
}

// Uses the clock from deps_ when there is one and the system time otherwise. An empty key from
// coarseAgo() gives an empty string, which callers can test to leave the part out.
QString PulseSection::coarse(const std::optional<QDateTime>& time) const {
  const QDateTime now = deps_.clock ? deps_.clock->now() : QDateTime::currentDateTime();
  const auto [key, n] = coarseAgo(time, now);
  if (key.isEmpty()) return {};
  return fill(key, QString::number(n));
}

bool PulseSection::phone() const { return KivoraTheme::of(this).mobileMarker; }

// The title and subtitle are shown whatever the session holds; only the chips depend on it. An
// existing pulse wins over loading, so a refresh keeps the old counters in view. Without a pulse,
// loading shows three placeholders, and otherwise the chip area stays empty.
QWidget* PulseGreeting::build(QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("pulse-greeting"));
  auto* layout = pulseColumn(box, 4);
  const KivoraTheme& theme = KivoraTheme::of(parent);
  // Converted to local time because the hour below picks the greeting.
  const QDateTime now = (deps_.clock ? deps_.clock->now() : QDateTime::currentDateTime()).toLocalTime();
  QString name;
  if (deps_.session && deps_.session->user()) name = deps_.session->user()->name();
  const QString title = fillPlaceholders(t(pulseGreetingKey(now.time().hour())), {{QStringLiteral("name"), name}});
  auto* heading = new QLabel(title, box);
  heading->setObjectName(QStringLiteral("pulse-greeting-title"));
  heading->setTextFormat(Qt::PlainText);
  heading->setAccessibleName(title);
  heading->setAccessibleDescription(QStringLiteral("heading"));
  QFont font(theme.headingFont);
  font.setPixelSize(phone() ? 22 : 28);
  font.setWeight(QFont::Bold);
  heading->setFont(font);
  heading->setWordWrap(true);
  layout->addWidget(heading);
  layout->addWidget(pulseMutedText(t(QStringLiteral("pulseSubtitle")), 14, box, 2));
  auto* chips = new QWidget(box);
  chips->setObjectName(QStringLiteral("pulse-chips"));
  auto* flow = new KWrapLayout(8, chips);
  flow->setContentsMargins(0, 8, 0, 0);
  // Points into the session's own data, so it is used only during this call and not captured by a
  // handler.
  const HomePulse* pulse = session_ && session_->pulse() ? &*session_->pulse() : nullptr;
  if (pulse) {
    const PulseStats& s = pulse->stats;
    const KivoraSurfaces surfaces = KivoraSurfaces::of(parent);
    flow->addWidget(new PulseChip(59665, surfaces.online, fill(QStringLiteral("pulseOnline"), compactCount(s.online)), chips));
    flow->addWidget(new PulseChip(59734, theme.colors.secondary,
                                  fill(QStringLiteral("pulseActiveGuilds"), compactCount(s.activeGuilds24h)), chips));
    flow->addWidget(new PulseChip(59682, theme.colors.primary,
                                  fill(QStringLiteral("pulseVoiceHours"), compactCount(s.voiceHours24h)), chips));
    // The other counters are shown even at zero; this one appears only while someone is live.
    if (s.livesNow > 0)
      flow->addWidget(new PulseChip(59717, theme.colors.error,
                                    fill(QStringLiteral("pulseLiveCount"), QString::number(s.livesNow)), chips));
  } else if (session_ && session_->loading()) {
    for (int width : {120, 150, 130}) flow->addWidget(new PulseSkeleton(28, width, chips));
  }
  layout->addWidget(chips);
  return box;
}

// Placeholders appear only while loading with no pulse yet; once there is one, a reload leaves the
// cards in place. With neither lives nor rooms the quiet card is returned, which also covers a
// session that has no pulse and is not loading. Lives come first in the strip, followed by at most
// ten voice rooms.
QWidget* PulseLiveSection::build(QWidget* parent) {
  const HomePulse* pulse = session_ && session_->pulse() ? &*session_->pulse() : nullptr;
  const bool loading = session_ && session_->loading();
  if (!pulse && loading)
    return new PulseCard(t(QStringLiteral("pulseLiveNow")), pulseGlyph(59717), nullptr, pulseSkeletonBlock(2, parent), 16,
                         parent);
  // Both the guild list and the voice states are needed here; if either store is missing, the
  // rooms are worked out from the pulse with empty lists. pulse itself may be null in both calls.
  std::vector<PulseVoice> rooms;
  if (deps_.actions.community && deps_.actions.voice)
    rooms = liveVoiceRooms(pulse, deps_.actions.community->guilds(), deps_.actions.voice->voiceStates());
  else
    rooms = liveVoiceRooms(pulse, {}, {});
  std::vector<PulseLive> lives = pulse ? pulse->live : std::vector<PulseLive>{};
  if (lives.empty() && rooms.empty()) return quiet(parent);
  if (rooms.size() > 10) rooms.erase(rooms.begin() + 10, rooms.end());

  const int w = phone() ? 248 : 272;
  // The first term is the picture height liveCard() computes from the same width, so the two must
  // change together. At 272 it is 153, giving 153 + 68 = 221 at normal text size; text scaled by
  // 1.5 adds 60 and gives 281.
  const int height = int(w * 9 / 16 + 68 + pulseExtraForText(120));
  QPointer<PulseLiveSection> self(this);
  const int liveCount = int(lives.size());
  // The strip goes on calling the maker as it scrolls, long after this function has returned, so
  // the lists move into shared storage that the maker keeps alive. Copies of the maker share one
  // pair instead of copying the lists. liveCount has to be taken before the move empties lives.
  auto shared = std::make_shared<std::pair<std::vector<PulseLive>, std::vector<PulseVoice>>>(std::move(lives),
                                                                                             std::move(rooms));
  auto maker = [self, shared, liveCount, w](int index, QWidget* holder) -> QWidget* {
    if (!self) return nullptr;
    // Indexes run through the lives and then the rooms: with three lives, index 4 is room 1.
    if (index < liveCount) return self->liveCard(shared->first[size_t(index)], w, holder);
    return self->voiceCard(shared->second[size_t(index - liveCount)], w, holder);
  };
  auto* strip = new PulseStrip(liveCount + int(shared->second.size()), w, height, maker, parent);
  QWidget* trailing = nullptr;
  if (liveCount > 0) {
    // The guarded pointer turns the click into nothing if the navigation area is gone by then.
    QPointer<NavigationArea> navigation = deps_.actions.navigation;
    trailing = new KButton(QStringLiteral("pulseSeeAll"), [navigation] {
      if (navigation) navigation->open(QStringLiteral("explore"));
    }, KButton::Options{std::nullopt, true}, parent);
    trailing->setObjectName(QStringLiteral("pulse-see-all"));
  }
  auto* card = new PulseCard(t(QStringLiteral("pulseLiveNow")), pulseGlyph(59717), trailing, strip, 16, parent);
  card->setObjectName(QStringLiteral("pulse-live"));
  return card;
}

// inner starts without a parent and is taken over by the PulseTile at the end, which owns it from
// then on. The badge and the viewer count are children of the picture outside its layout, so they
// are placed by hand and lie on top of it.
QWidget* PulseLiveSection::liveCard(const PulseLive& live, int width, QWidget* parent) {
  auto* inner = new QWidget;
  auto* layout = pulseColumn(inner, 8);
  const int pictureHeight = width * 9 / 16;
  KivoraImage::Options options;
  options.width = width;
  options.height = pictureHeight;
  options.thumbnail = true;
  options.cornerRadius = 12;
  const QString url = live.thumbnailUrl.isEmpty() ? QStringLiteral("asset:home/hero-live.webp") : live.thumbnailUrl;
  auto* picture = new KivoraImage(url, options, inner);
  picture->setFixedSize(width, pictureHeight);
  auto* badge = pulseLiveBadge(t(QStringLiteral("pulseLiveBadge")), picture);
  // Outside a layout a label does not size itself, so this is needed before it is placed.
  badge->adjustSize();
  badge->move(8, 8);
  auto* viewers = new QLabel(fill(QStringLiteral("pulseViewers"), compactCount(live.viewers)), picture);
  viewers->setObjectName(QStringLiteral("pulse-viewers"));
  viewers->setFont(pulseFont(inner, 12));
  viewers->setContentsMargins(6, 2, 6, 2);
  viewers->setStyleSheet(QStringLiteral("QLabel#pulse-viewers { background: rgba(16,21,43,204); color: %1; "
                                        "border-radius: 8px; }")
                             .arg(PulseColors::offWhite().name()));
  viewers->adjustSize();
  // Sits 8 pixels from the right and bottom edges, so its size must be settled first. On a picture
  // of 272 by 153, a label of 60 by 20 goes to x = 204 and y = 125.
  viewers->move(width - viewers->width() - 8, pictureHeight - viewers->height() - 8);
  layout->addWidget(picture);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(8, 0, 8, 8);
  row->setSpacing(8);
  Avatar::Options avatar;
  avatar.image = live.user.avatarUrl;
  row->addWidget(new Avatar(live.user.displayName, 28, avatar, inner), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  KClampedText::Options one;
  one.maxLines = 1;
  texts->addWidget(new KClampedText(live.title, pulseFont(inner, 14, QFont::Bold), one, inner));
  // Copied from `one` so that the muted line keeps the limit of a single line.
  KClampedText::Options muted = one;
  muted.color = [](const KivoraTheme& th) { return th.colors.onSurfaceVariant; };
  const QString by = live.game.isEmpty() ? live.user.displayName : live.user.displayName + QStringLiteral(" · ") + live.game;
  texts->addWidget(new KClampedText(by, pulseFont(inner, 12), muted, inner));
  row->addLayout(texts, 1);
  layout->addLayout(row);
  QPointer<NavigationArea> navigation = deps_.actions.navigation;
  const QString username = live.user.username;
  auto* tile = new PulseTile(width, [navigation, username] {
    if (navigation) navigation->openLive(username);
  }, inner, live.user.displayName + QStringLiteral(", ") + live.title, parent);
  tile->setObjectName(QStringLiteral("pulse-live-card"));
  return tile;
}

// A room with someone streaming gets the live badge, another glyph and a longer text line. The
// number in voice is shown once: in the bottom row when no users are listed, or on a line below
// the avatars when they are. The stretch above the bottom row takes up spare height, so that row
// stays at the foot of the card.
QWidget* PulseLiveSection::voiceCard(const PulseVoice& room, int width, QWidget* parent) {
  auto* inner = new QWidget;
  auto* layout = pulseColumn(inner, 0);
  layout->setContentsMargins(12, 12, 12, 12);
  const KivoraSurfaces surfaces = KivoraSurfaces::of(parent);
  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  Avatar::Options avatar;
  avatar.image = room.guildIconUrl;
  top->addWidget(new Avatar(room.guildName, 32, avatar, inner));
  KClampedText::Options one;
  one.maxLines = 1;
  top->addWidget(new KClampedText(room.guildName, pulseFont(inner, 14, QFont::Bold), one, inner), 1);
  if (room.streaming > 0) top->addWidget(pulseLiveBadge(t(QStringLiteral("pulseLiveBadge")), inner));
  layout->addLayout(top);
  layout->addSpacing(10);
  auto* channel = new QHBoxLayout;
  channel->setSpacing(6);
  channel->addWidget(new KAdaptiveIcon(pulseGlyph(room.streaming > 0 ? 59704 : 59736), 16, surfaces.online, QString(), inner));
  channel->addWidget(new KClampedText(room.channelName, pulseFont(inner, 13), one, inner), 1);
  layout->addLayout(channel);
  layout->addStretch(1);
  auto* bottom = new QHBoxLayout;
  const QString inVoice = fill(QStringLiteral("pulseInVoice"), QString::number(room.count));
  if (!room.users.empty()) {
    // The same limit of five as in PulseStackedAvatars, and the two must agree for the pill to be
    // right: a count of 12 with 7 users listed shows five avatars and "+7". A count no higher than
    // the avatars shown gives no pill.
    const int shown = int(std::min<size_t>(room.users.size(), 5));
    bottom->addWidget(new PulseStackedAvatars(room.users, room.count - shown, inner));
  } else {
    bottom->addWidget(pulseMutedText(inVoice, 12, inner));
  }
  bottom->addStretch(1);
  QPointer<PulseLiveSection> self(this);
  // Actions and ids are copied because the click comes after this call has ended; the section
  // itself is held by a guarded pointer and checked first.
  const HomeActions actions = deps_.actions;
  const QString guildId = room.guildId, channelId = room.channelId;
  // Only members of the guild get the button; others can still press the tile.
  if (room.member) {
    auto* join = new KButton(QStringLiteral("pulseJoinVoice"), [self, actions, guildId, channelId] {
      if (self) detach(openPulseGuild(self, actions, guildId, channelId, true), "pulse join voice");
    }, KButton::Options{std::nullopt, true}, inner);
    join->setObjectName(QStringLiteral("pulse-join-voice"));
    bottom->addWidget(join);
  }
  layout->addLayout(bottom);
  if (!room.users.empty()) {
    const QString line = room.streaming > 0 ? t(QStringLiteral("pulseStreaming")) + QStringLiteral(" · ") + inVoice : inVoice;
    layout->addWidget(pulseMutedText(line, 12, inner));
  }
  const Json preview{{"name", room.guildName.toStdString()}, {"icon_url", room.guildIconUrl.toStdString()}};
  // The tile passes false where the join button passes true, and adds the guild's name and icon as
  // a preview. Its constructor makes inner let the mouse through, so the attribute has to be reset
  // after this statement, not before.
  auto* tile = new PulseTile(width, [self, actions, guildId, channelId, preview] {
    if (self) detach(openPulseGuild(self, actions, guildId, channelId, false, preview), "pulse open room");
  }, inner, room.guildName + QStringLiteral(", ") + room.channelName + QStringLiteral(", ") + inVoice, parent);
  tile->setObjectName(QStringLiteral("pulse-voice-card"));
  // The join button stays pressable inside the tile: the rest of the card
  // leaves its presses to the tile.
  inner->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  return tile;
}

// Starts with the illustration and adds up to four recent lives and up to eight recently seen
// people, each group with its own subtitle and left out when empty. The pulse may be null, in
// which case there are no recent lives.
QWidget* PulseLiveSection::quiet(QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = pulseColumn(box, 0);
  layout->addWidget(new PulseSpot(QStringLiteral("assets/home/spot-live-empty.webp"),
                                  t(QStringLiteral("pulseNobodyLive")), 72, box));
  const HomePulse* pulse = session_ && session_->pulse() ? &*session_->pulse() : nullptr;
  if (pulse && !pulse->recentLives.empty()) {
    layout->addSpacing(12);
    layout->addWidget(pulseSubTitle(t(QStringLiteral("pulseRecentLives")), box));
    QPointer<NavigationArea> navigation = deps_.actions.navigation;
    for (size_t i = 0; i < std::min<size_t>(4, pulse->recentLives.size()); ++i) {
      const PulseRecentLive& recent = pulse->recentLives[i];
      // Joining only the parts that exist avoids a stray separator when the title or the time is
      // missing.
      QStringList parts;
      if (!recent.title.isEmpty()) parts << recent.title;
      const QString ago = coarse(recent.endedAt);
      if (!ago.isEmpty()) parts << ago;
      const QString username = recent.user.username;
      layout->addWidget(pulsePersonRow(recent.user, parts.join(QStringLiteral(" · ")), [navigation, username] {
        if (navigation) navigation->openLive(username);
      }, std::nullopt, box));
    }
  }
  // Without a community store the presences are passed as an empty list. The result holds
  // pointers, so it is used up within this call while the pulse is in place.
  const std::vector<const PulseSeen*> seen = deps_.actions.community
                                                 ? recentlyOnline(pulse, deps_.actions.community->presences())
                                                 : recentlyOnline(pulse, {});
  if (!seen.empty()) {
    layout->addSpacing(12);
    layout->addWidget(pulseSubTitle(t(QStringLiteral("pulseRecentOnline")), box));
    auto* people = new QWidget(box);
    auto* flow = new KWrapLayout(12, 8, people);
    flow->setContentsMargins(0, 0, 0, 0);
    for (size_t i = 0; i < std::min<size_t>(8, seen.size()); ++i)
      flow->addWidget(new PulseMiniPerson(seen[i]->user, coarse(seen[i]->lastSeenAt), people));
    layout->addWidget(people);
  }
  auto* card = new PulseCard(t(QStringLiteral("pulseLiveNow")), pulseGlyph(59717), nullptr, box, 16, parent);
  card->setObjectName(QStringLiteral("pulse-quiet"));
  return card;
}

}  // namespace kivora
