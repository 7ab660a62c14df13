// The trending, for-you and global sections of the pulse, and the event row
// the last two share.
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "model/home/pulse_rules.h"
#include "state/community/community_area.h"
#include "state/home/home_pulse_session.h"
#include "state/navigation/navigation_area.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/home/pulse_card.h"
#include "ui/home/pulse_pieces.h"
#include "ui/home/pulse_sections.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/avatar.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_clamped_text.h"
#include "ui/kit/kivora_image.h"

namespace kivora {

namespace {

// Leaving `options.color` unset keeps the default colour of KClampedText. The muted variant passes
// a function instead of a fixed colour, so the shade comes from whichever theme is handed to it.
KClampedText* oneLine(const QString& text, const QFont& font, bool muted, QWidget* parent) {
  KClampedText::Options options;
  options.maxLines = 1;
  if (muted) options.color = [](const KivoraTheme& theme) { return theme.colors.onSurfaceVariant; };
  return new KClampedText(text, font, options, parent);
}

// The box at the start of an event row: the live glyph on red, or the
// starting time on a tint of the primary colour.
class PulseEventBox : public QWidget {
 public:
  // `clock` is painted only when the event is not live; a live box ignores it, so an empty clock
  // does no harm there.
  PulseEventBox(bool live, QString clock, QWidget* parent) : QWidget(parent), live_(live), clock_(std::move(clock)) {
    setFixedSize(44, 36);
    // Clicks on the box pass through to the row around it. Without this the box would be a spot
    // inside the row that takes the mouse for itself.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const KivoraTheme& theme = KivoraTheme::of(this);
    // The tint is worked out on each paint rather than stored, so a repaint after a theme change
    // picks up the new primary colour.
    QColor fill = theme.colors.primary;
    fill.setAlphaF(0.15);
    p.setPen(Qt::NoPen);
    p.setBrush(live_ ? PulseColors::liveRed() : fill);
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    if (live_) {
      // The 16 by 16 glyph is centred by hand in the 44 by 36 box: (44 - 16) / 2 = 14 and (36 -
      // 16) / 2 = 10. A change to the fixed size needs new offsets here.
      KAdaptiveIcon::paint(p, QRectF(14, 10, 16, 16), pulseGlyph(59717), PulseColors::offWhite(), this);
      return;
    }
    p.setPen(theme.colors.onSurface);
    p.setFont(pulseFont(this, 12, QFont::Bold));
    p.drawText(rect(), Qt::AlignCenter, clock_);
  }

 private:
  bool live_;
  QString clock_;
};

}  // namespace

// An event of today or a game event: when it starts, its server, and where
// a tap takes the user.
QWidget* pulseEventRow(const PulseEvent& event, QWidget* section, const HomeActions& actions,
                       const std::function<QString(const QString&)>& t, QWidget* parent) {
  // An event without a start gives an empty clock. A live event shows the "now" text and never
  // reads the clock for its subtitle; any other event puts it in the "{time}" place of
  // `pulseEventAt`.
  const QString clock = pulseClock(event.startsAt);
  const QString when = event.live ? t(QStringLiteral("pulseEventNow"))
                                  : fillPlaceholders(t(QStringLiteral("pulseEventAt")), {{QStringLiteral("time"), clock}});
  // The tap is tied to the section and not to the row: rebuild() makes the rows anew while the
  // section stays. The guarded pointer turns a tap into nothing once the section itself is gone.
  QPointer<QWidget> context(section);
  // `event` refers to data held by the pulse, which may be replaced before the user taps, so the
  // lambda gets its own copies of the ids and the preview.
  const QString guildId = event.guildId, channelId = event.channelId;
  const Json preview{{"name", event.guildName.toStdString()}, {"icon_url", event.guildIconUrl.toStdString()}};
  auto* row = new PulseRow(new PulseEventBox(event.live, clock, parent), event.name,
                           event.guildName + QStringLiteral(" · ") + when, nullptr,
                           [context, actions, guildId, channelId, preview] {
                             if (context)
                               detach(openPulseGuild(context, actions, guildId, channelId, false, preview),
                                      "pulse open event");
                           },
                           parent);
  row->setObjectName(QStringLiteral("pulse-event-row"));
  return row;
}

// Picks one of three bodies: no pulse, a pulse with nothing trending, or the lists. Loading is
// looked at only when there is no pulse, so a reload over an existing pulse keeps showing its data
// instead of the skeleton.
QWidget* PulseTrendingSection::build(QWidget* parent) {
  // Points into the session's own pulse and is meant for this build alone. Whatever a callback
  // needs later has to be copied out of it.
  const HomePulse* pulse = session_ && session_->pulse() ? &*session_->pulse() : nullptr;
  auto* box = new QWidget(parent);
  auto* layout = pulseColumn(box);
  if (!pulse) {
    if (session_ && session_->loading()) layout->addWidget(pulseSkeletonBlock(4, box));
    else layout->addWidget(pulseMutedText(t(QStringLiteral("pulseLoadError")), 13, box));
  } else if (pulse->trendingGuilds.empty() && pulse->trendingChannels.empty()) {
    layout->addWidget(new PulseSpot(QStringLiteral("assets/home/spot-trending.webp"),
                                    t(QStringLiteral("pulseTrendingEmpty")), 96, box));
  } else {
    // Servers and channels are divided by the same top value, so their heat bars can be compared
    // with each other. With a top of 60, a score of 30 gives a heat of 0.5 in either list.
    const double top = pulseTrendTop(*pulse);
    QPointer<PulseTrendingSection> self(this);
    const HomeActions actions = deps_.actions;
    if (!pulse->trendingGuilds.empty()) {
      layout->addWidget(pulseSubTitle(t(QStringLiteral("pulseTrendingServers")), box));
      // The strip's maker outlives this call and works by index, so it needs a list that stays put
      // when the session gets a new pulse. Sharing the pointer also means that copying the maker
      // does not copy the servers.
      auto guilds = std::make_shared<std::vector<PulseGuild>>(pulse->trendingGuilds);
      auto maker = [self, guilds, top, actions](int index, QWidget* holder) -> QWidget* {
        if (!self) return nullptr;
        // Indexes start at 0 and ranks at 1, so the first card reads "#1". The rank is simply the
        // place in the list; nothing is sorted here.
        return self->guildCard((*guilds)[size_t(index)], index + 1, (*guilds)[size_t(index)].score / top, holder);
      };
      // The 220 is the card width that guildCard also uses for its tile and picture, so these have
      // to change together. The height is 176 plus an allowance from pulseExtraForText, as the
      // cards hold text.
      layout->addWidget(new PulseStrip(int(guilds->size()), 220, int(176 + pulseExtraForText(110)), maker, box));
    }
    if (!pulse->trendingChannels.empty()) {
      layout->addSpacing(12);
      layout->addWidget(pulseSubTitle(t(QStringLiteral("pulseTrendingChannels")), box));
      // At most six rows: nine channels give six, two give two. The explicit `size_t` is needed
      // because std::min cannot deduce one type from an int and a size.
      for (size_t i = 0; i < std::min<size_t>(6, pulse->trendingChannels.size()); ++i)
        layout->addWidget(channelRow(pulse->trendingChannels[i], pulse->trendingChannels[i].score / top, box));
    }
  }
  auto* card = new PulseCard(t(QStringLiteral("pulseTrending")), pulseGlyph(59738), nullptr, box, 16, parent);
  card->setObjectName(QStringLiteral("pulse-trending"));
  return card;
}

// Makes one card of the strip. `rank` is counted from 1 and `heat` is the score already divided by
// the shared top, so the card does no scaling itself.
QWidget* PulseTrendingSection::guildCard(const PulseGuild& guild, int rank, double heat, QWidget* parent) {
  // Has no parent yet: it is filled first and then handed to the PulseTile at the end of the
  // method.
  auto* inner = new QWidget;
  auto* layout = pulseColumn(inner, 8);
  KivoraImage::Options options;
  options.width = 220;
  options.height = 72;
  options.thumbnail = true;
  options.cornerRadius = 12;
  // Fallback pictures for a server without a banner, with one for official servers and one for the
  // others.
  const QString art = guild.official ? QStringLiteral("asset:home/hero-official.webp")
                                     : QStringLiteral("asset:home/hero-community.webp");
  auto* picture = new KivoraImage(guild.bannerUrl.isEmpty() ? art : guild.bannerUrl, options, inner);
  picture->setFixedSize(220, 72);
  // The badge is a child of the picture and lies over it, outside any layout.
  auto* badge = new QLabel(QStringLiteral("#") + QString::number(rank), picture);
  badge->setObjectName(QStringLiteral("pulse-rank"));
  badge->setFont(pulseFont(inner, 12, QFont::ExtraBold));
  badge->setContentsMargins(6, 2, 6, 2);
  badge->setStyleSheet(QStringLiteral("QLabel#pulse-rank { color: #EFFF91; background: rgba(16,21,43,217); "
                                      "border-radius: 6px; }"));
  // No layout sizes the badge, so it has to take its own size. This comes after the font, margins
  // and style sheet because each of them changes the size it needs.
  badge->adjustSize();
  badge->move(8, 8);
  layout->addWidget(picture);
  auto* body = new QVBoxLayout;
  // Only the text part has side margins, which lets the picture above run the full width of the
  // card.
  body->setContentsMargins(12, 0, 12, 12);
  body->setSpacing(6);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  Avatar::Options avatar;
  avatar.image = guild.iconUrl;
  row->addWidget(new Avatar(guild.name, 24, avatar, inner));
  row->addWidget(oneLine(guild.name, pulseFont(inner, 14, QFont::Bold), false, inner), 1);
  body->addLayout(row);
  QString counts = fill(QStringLiteral("pulseMembers"), compactCount(guild.members));
  // The day's messages are added only when there are some, so a silent server shows its member
  // count alone and not a zero.
  if (guild.messages24h > 0)
    counts += QStringLiteral(" · ") + fill(QStringLiteral("pulseMessagesToday"), compactCount(guild.messages24h));
  body->addWidget(oneLine(counts, pulseFont(inner, 12), true, inner));
  body->addWidget(new PulseHeat(heat, inner));
  layout->addLayout(body);
  QPointer<PulseTrendingSection> self(this);
  const HomeActions actions = deps_.actions;
  const bool member = guild.member;
  Json server = guild.json;
  // Writes the parsed member count into the copy that goes to the discovery preview; the server's
  // own JSON in the pulse list is left as it was.
  server["member_count"] = guild.members;
  const QString id = guild.id;
  // A member goes straight into the server, while anyone else gets the discovery preview. If no
  // preview action was supplied, the tap does nothing for a non-member.
  auto* tile = new PulseTile(220, [self, actions, member, server, id] {
    if (!self) return;
    if (member) {
      detach(openPulseGuild(self, actions, id), "pulse open trending");
    } else if (actions.openDiscoveryGuild) {
      detach(actions.openDiscoveryGuild(self, server, anchorRectOf(self)), "pulse preview trending");
    }
  }, inner, QString::number(rank) + QStringLiteral(", ") + guild.name, parent);
  tile->setObjectName(QStringLiteral("pulse-guild-card"));
  return tile;
}

QWidget* PulseTrendingSection::channelRow(const PulseChannel& channel, double heat, QWidget* parent) {
  Avatar::Options avatar;
  avatar.image = channel.guildIconUrl;
  // The helper gives both the number and the text key that goes with it, so the two must be used
  // as a pair: `n` is shortened and put into the text of `key`.
  const auto [key, n] = pulseChannelActivity(channel);
  const QString subtitle = channel.guildName + QStringLiteral(" · ") + fill(key, compactCount(n));
  auto* heatBar = new PulseHeat(heat, parent);
  // A fixed width makes the bars of all rows equally long, so that their filled parts can be
  // compared from row to row.
  heatBar->setFixedWidth(64);
  QPointer<PulseTrendingSection> self(this);
  const HomeActions actions = deps_.actions;
  const QString guildId = channel.guildId, channelId = channel.channelId;
  const Json preview{{"name", channel.guildName.toStdString()}, {"icon_url", channel.guildIconUrl.toStdString()}};
  auto* row = new PulseRow(new Avatar(channel.guildName, 28, avatar, parent), QStringLiteral("# ") + channel.channelName,
                           subtitle, heatBar, [self, actions, guildId, channelId, preview] {
                             if (self)
                               detach(openPulseGuild(self, actions, guildId, channelId, false, preview),
                                      "pulse open channel");
                           },
                           parent);
  row->setObjectName(QStringLiteral("pulse-channel-row"));
  return row;
}

// Joins two sources: servers and online friends come from the community area, recently seen people
// and events from the pulse. The first two therefore show up even before a pulse has arrived, and
// each block has its own text or picture for being empty.
QWidget* PulseForYouSection::build(QWidget* parent) {
  const HomePulse* pulse = session_ && session_->pulse() ? &*session_->pulse() : nullptr;
  auto* box = new QWidget(parent);
  auto* layout = pulseColumn(box);
  CommunityArea* community = deps_.actions.community;
  const HomeActions actions = deps_.actions;
  QPointer<PulseForYouSection> self(this);

  layout->addWidget(pulseSubTitle(t(QStringLiteral("pulseYourServers")), box));
  std::vector<PulseServerActivity> servers;
  // Without a community area the list stays empty and the caught-up text is shown. The entries
  // hold pointers to the guilds, so they are read during this build and only the id is copied for
  // the tap.
  if (community)
    servers = pulseServersWithActivity(community->guilds(), [community](const Guild& g) { return community->guildUnread(g); });
  if (servers.empty()) layout->addWidget(pulseMutedText(t(QStringLiteral("pulseAllCaughtUp")), 13, box));
  for (size_t i = 0; i < std::min<size_t>(5, servers.size()); ++i) {
    const PulseServerActivity& entry = servers[i];
    const Json& g = entry.guild->json();
    Avatar::Options avatar;
    const Json& icon = field(g, "icon_url");
    // The icon may be absent or null in the JSON; only a real string is used, and anything else
    // leaves the image empty.
    avatar.image = icon.is_string() ? string(icon) : QString();
    QLabel* pill = nullptr;
    // Mentions win over unread messages. A server with 2 mentions and 40 unread shows the pill and
    // "2" in the mentions text; with 0 mentions it has no pill and the unread text says 40.
    if (entry.mentions >= 1) {
      pill = new QLabel(QString::number(entry.mentions), box);
      pill->setObjectName(QStringLiteral("pulse-mentions"));
      pill->setFont(pulseFont(box, 12, QFont::Bold));
      pill->setAlignment(Qt::AlignCenter);
      // Keeps the pill from shrinking to a sliver around a single digit; longer numbers widen it.
      pill->setMinimumWidth(20);
      pill->setContentsMargins(6, 1, 6, 1);
      pill->setStyleSheet(QStringLiteral("QLabel#pulse-mentions { background: %1; color: %2; border-radius: 9px; }")
                              .arg(PulseColors::liveRed().name(), PulseColors::offWhite().name()));
    }
    const QString subtitle = entry.mentions >= 1 ? fill(QStringLiteral("pulseMentions"), QString::number(entry.mentions))
                                                 : fill(QStringLiteral("pulseUnread"), QString::number(entry.unread));
    const QString id = entry.guild->id();
    layout->addWidget(new PulseRow(new Avatar(entry.guild->name(), 32, avatar, box), entry.guild->name(), subtitle, pill,
                                   [self, actions, id] {
                                     if (self) detach(openPulseGuild(self, actions, id), "pulse open server");
                                   },
                                   box));
  }

  layout->addSpacing(12);
  layout->addWidget(pulseSubTitle(t(QStringLiteral("pulseFriendsOnline")), box));
  // Named empty containers stand in for a missing community area. They live until the end of the
  // build, which matters because `presences` is a reference and the friends found below are
  // pointers, not copies.
  const QHash<QString, Json> noPresences;
  const QHash<QString, Json>& presences = community ? community->presences() : noPresences;
  const std::vector<Json> noRelationships;
  const std::vector<const Json*> online =
      pulseFriendsOnline(community ? community->relationships() : noRelationships, presences);
  const std::vector<const PulseSeen*> seen = recentlyOnline(pulse, presences);
  // One action serves every person row: whoever is tapped, the friends page opens. The guarded
  // pointer covers a navigation area that goes away before the tap.
  QPointer<NavigationArea> navigation = deps_.actions.navigation;
  auto friends = [navigation] {
    if (navigation) navigation->open(QStringLiteral("friends"));
  };
  // The picture needs both lists to be empty; recently seen people alone are enough to keep it
  // away.
  if (online.empty() && seen.empty())
    layout->addWidget(new PulseSpot(QStringLiteral("assets/home/spot-friends.webp"),
                                    t(QStringLiteral("homeFriendsEmpty")), 64, box));
  for (size_t i = 0; i < std::min<size_t>(5, online.size()); ++i) {
    Json user = field(*online[i], "user");
    PulsePerson person(std::move(user));
    // An id without a presence gives an empty value here. It is kept in a local because `activity`
    // refers into it and would be left dangling by a temporary.
    const Json presence = presences.value(person.id);
    const Json& activity = field(presence, "activity");
    // The name of the current activity replaces the plain "online" text; a missing activity or an
    // empty name falls back to it.
    const QString name = activity.is_object() ? string(field(activity, "name")) : QString();
    layout->addWidget(pulsePersonRow(person, name.isEmpty() ? t(QStringLiteral("online")) : name, friends,
                                     pulsePresenceStatus(presences, person.id), box));
  }
  if (!seen.empty()) {
    layout->addSpacing(8);
    layout->addWidget(pulseSubTitle(t(QStringLiteral("pulseRecentOnline")), box));
    // Recently seen people fill in for missing online friends. With eight of them, three are shown
    // when at least one friend is online and five when none is.
    const size_t limit = online.empty() ? 5 : 3;
    for (size_t i = 0; i < std::min(limit, seen.size()); ++i)
      layout->addWidget(pulsePersonRow(seen[i]->user, coarse(seen[i]->lastSeenAt), friends, std::nullopt, box));
  }

  layout->addSpacing(12);
  layout->addWidget(pulseSubTitle(t(QStringLiteral("pulseEventsToday")), box));
  // A missing pulse and a day without events give the same text, so this block shows no loading or
  // error state of its own.
  if (!pulse || pulse->eventsToday.empty())
    layout->addWidget(pulseMutedText(t(QStringLiteral("pulseEventsEmpty")), 13, box));
  else
    for (size_t i = 0; i < std::min<size_t>(4, pulse->eventsToday.size()); ++i)
      layout->addWidget(pulseEventRow(pulse->eventsToday[i], this, actions, deps_.texts.t, box));
  auto* card = new PulseCard(t(QStringLiteral("pulseForYou")), pulseGlyph(59727), nullptr, box, 16, parent);
  card->setObjectName(QStringLiteral("pulse-for-you"));
  return card;
}

namespace {

class PulseStatTile : public QWidget {
 public:
  PulseStatTile(const QString& value, const QString& label, QColor color, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pulse-stat"));
    // Joins number and label for screen readers, so the tile has a name such as "12 online"
    // although it is made of two separate labels.
    setAccessibleName(value + QStringLiteral(" ") + label);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(2);
    auto* number = new QLabel(value, this);
    QFont font(KivoraTheme::of(parent).headingFont);
    font.setPixelSize(22);
    font.setWeight(QFont::Bold);
    number->setFont(font);
    // The colour goes into the palette once, when the tile is made, whereas the background below
    // is read from the theme at each paint. A new number colour thus needs a new tile.
    QPalette palette = number->palette();
    palette.setColor(QPalette::WindowText, color);
    number->setPalette(palette);
    layout->addWidget(number);
    layout->addWidget(pulseMutedText(label, 12, this, 2));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(KivoraSurfaces::of(this).high);
    p.drawRoundedRect(QRectF(rect()), 8, 8);
  }
};

}  // namespace

// Only the counters tell loading from failure: tiles with a pulse, a skeleton while loading, the
// error picture otherwise. The game events are built separately underneath and treat a missing
// pulse like an empty list.
QWidget* PulseGlobalSection::build(QWidget* parent) {
  const HomePulse* pulse = session_ && session_->pulse() ? &*session_->pulse() : nullptr;
  auto* box = new QWidget(parent);
  auto* layout = pulseColumn(box);
  if (pulse) {
    const KivoraTheme& theme = KivoraTheme::of(parent);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // Each tile gets the same stretch of 1, so the three share the width evenly apart from what
    // their contents need at the least.
    row->addWidget(new PulseStatTile(compactCount(pulse->stats.online), t(QStringLiteral("pulseStatOnline")),
                                     KivoraSurfaces::of(parent).online, box), 1);
    row->addWidget(new PulseStatTile(compactCount(pulse->stats.activeGuilds24h), t(QStringLiteral("pulseStatGuilds")),
                                     theme.colors.secondary, box), 1);
    row->addWidget(new PulseStatTile(compactCount(pulse->stats.voiceHours24h), t(QStringLiteral("pulseStatVoice")),
                                     theme.colors.primary, box), 1);
    layout->addLayout(row);
  } else if (session_ && session_->loading()) {
    layout->addWidget(new PulseSkeleton(64, std::nullopt, box));
  } else {
    layout->addWidget(new PulseSpot(QStringLiteral("assets/home/spot-global.webp"), t(QStringLiteral("pulseLoadError")),
                                    64, box));
  }
  layout->addSpacing(12);
  layout->addWidget(pulseSubTitle(t(QStringLiteral("pulseGameEvents")), box));
  // Up to five events are listed, through the same row builder as today's events, with this
  // section as the context for taps.
  if (!pulse || pulse->gameEvents.empty())
    layout->addWidget(new PulseSpot(QStringLiteral("assets/home/spot-events.webp"), t(QStringLiteral("pulseEventsEmpty")),
                                    56, box));
  else
    for (size_t i = 0; i < std::min<size_t>(5, pulse->gameEvents.size()); ++i)
      layout->addWidget(pulseEventRow(pulse->gameEvents[i], this, deps_.actions, deps_.texts.t, box));
  auto* card = new PulseCard(t(QStringLiteral("pulseGlobal")), pulseGlyph(59679), nullptr, box, 16, parent);
  card->setObjectName(QStringLiteral("pulse-global"));
  return card;
}

}  // namespace kivora
