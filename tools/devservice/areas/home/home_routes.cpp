// The home page's documents:
//   GET  /home/feed?locale=xx    the hero items and news of the language ("en",
//                                "pt" or "ja"; any other gives "en"): items of
//                                every kind, artwork and call to action, one
//                                sponsored, one animated with a poster
//   POST /home/feed/events       {"id", "type": "impression" | "click"}, recorded
//   GET  /home/pulse?locale=xx   what happens now, computed from the store:
//                                broadcasts on air, voice rooms, trending
//                                servers and channels, friends, events
// Knobs: "home.pulse_ttl" (seconds, 45 by default), "home.feed_fail" and
// "home.pulse_fail" (the document answers 503 while set).
#include <QDateTime>

#include "areas/home/home_state.h"
#include "core/dev_service.h"
#include "core/request_context.h"
#include "core/route_module.h"
#include "store/store.h"

namespace kivora::devservice {

namespace {

// These ids tie the fixed feed items to guilds in the store's document. kHomeNewsGuild also
// decides which guild the pulse marks as "official", so changing it moves that mark as well.
constexpr const char* kHomeLounge = "200000000000000001";
constexpr const char* kHomePainters = "200000000000000002";
constexpr const char* kHomeNewsGuild = "200000000000000003";

// Gives a path with no scheme or host, so whoever reads the feed has to resolve it against the
// service's own address.
std::string homeFileUrl(const char* id) { return std::string("/api/v1/files/") + id; }

// Converts to UTC before formatting, so the text ends in "Z" whatever zone the value came in.
// Qt::ISODate drops the milliseconds.
std::string homeIsoUtc(const QDateTime& at) { return utf8(at.toUTC().toString(Qt::ISODate)); }

// Lowercases first and then compares only the start, so "pt-BR" becomes "pt-br" and gives "pt". An
// empty locale matches neither prefix and falls through to "en".
QString homeLanguageOf(RequestContext& ctx) {
  const QString locale = ctx.queryValue(QStringLiteral("locale")).toLower();
  if (locale.startsWith(QLatin1String("pt"))) return QStringLiteral("pt");
  if (locale.startsWith(QLatin1String("ja"))) return QStringLiteral("ja");
  return QStringLiteral("en");
}

// One text in the three languages of the feed.
std::string homeSaid(const QString& language, const char* en, const char* pt, const char* ja) {
  // Compares whole codes, so callers must pass what homeLanguageOf returns; a raw "pt-br" would
  // come out in English here.
  if (language == QLatin1String("pt")) return pt;
  if (language == QLatin1String("ja")) return ja;
  return en;
}

// Builds the whole document anew on each request. Only the titles and subtitles follow the
// language; ids, artwork and news excerpts are the same for everyone. The hero items carry
// different sets of keys on purpose of variety, so a reader has to treat most keys as optional.
Json homeFeedFor(const QString& l) {
  Json hero = Json::array();
  hero.push_back({{"id", "hero-learn"},
                  {"kind", "house"},
                  {"product_key", "kivora"},
                  {"art", "news"},
                  {"title", homeSaid(l, "New here? Learn the ropes", "Chegou agora? Aprenda o básico", "はじめての方へ")},
                  {"subtitle", homeSaid(l, "Short guides to servers, calls and more.", "Guias curtos sobre servidores, chamadas e mais.",
                                    "サーバーや通話の短いガイド")},
                  {"cta", {{"type", "route"}, {"route", "learn"}}}});
  hero.push_back({{"id", "hero-painters"},
                  {"kind", "sponsored"},
                  {"title", homeSaid(l, "Pixel Painters: weekly art jam", "Pixel Painters: jam de arte semanal", "Pixel Painters 週間アートジャム")},
                  {"subtitle", homeSaid(l, "Draw along every Friday.", "Desenhe junto toda sexta.", "毎週金曜に一緒に描こう")},
                  {"image_url", homeFileUrl("720000000000000001")},
                  {"icon_url", homeFileUrl("700000000000000012")},
                  {"accent", "#f3c969"},
                  {"guild_id", kHomePainters},
                  {"cta", {{"type", "guild"}, {"guild_id", kHomePainters}}}});
  // Unlike its neighbours this item has a "subtitle_key" in place of a translated "subtitle", and
  // it pairs the animated image with a separate still in "poster_url".
  hero.push_back({{"id", "hero-live"},
                  {"kind", "house"},
                  {"product_key", "entertainment"},
                  {"art", "live"},
                  {"animated", true},
                  {"title", homeSaid(l, "Live tonight on Kivora", "Ao vivo hoje na Kivora", "今夜 Kivora でライブ")},
                  {"subtitle_key", "pulseEventSoon"},
                  {"image_url", homeFileUrl("720000000000000004")},
                  {"poster_url", homeFileUrl("720000000000000003")},
                  {"cta", {{"type", "url"}, {"url", "https://kivora.test/live"}}}});
  // The call to action carries an invite code next to the guild id, and the item has no subtitle.
  hero.push_back({{"id", "hero-jam"},
                  {"kind", "community"},
                  {"art", "community"},
                  {"title", homeSaid(l, "Join the community jam", "Entre na jam da comunidade", "コミュニティジャムに参加")},
                  {"image_url", homeFileUrl("720000000000000002")},
                  {"accent", "#8CE9E0"},
                  {"cta", {{"type", "guild"}, {"guild_id", "290000000000000001"}, {"invite_code", "kivora-jam"}}}});
  // Here the call to action names no guild: the id sits only on the item itself, whereas the
  // painters item has it in both places.
  hero.push_back({{"id", "hero-news"},
                  {"kind", "official"},
                  {"art", "events"},
                  {"title", homeSaid(l, "Town hall this week", "Reunião aberta nesta semana", "今週のタウンホール")},
                  {"icon_url", homeFileUrl("700000000000000013")},
                  {"guild_id", kHomeNewsGuild},
                  {"cta", {{"type", "guild"}}}});
  hero.push_back({{"id", "hero-lounge-voice"},
                  {"kind", "house"},
                  {"product_key", "qoapp"},
                  {"title", homeSaid(l, "Hang out in the Lounge", "Converse no Lounge", "ラウンジでおしゃべり")},
                  {"guild_id", kHomeLounge},
                  {"cta", {{"type", "voice"}, {"guild_id", kHomeLounge}, {"channel_id", "300000000000000105"}}}});
  Json news = Json::array();
  // News times are offsets from the current clock, so the three entries stay 3 hours, 2 days and
  // 20 minutes old however long the service runs. They are not in time order: the newest is pushed
  // last.
  news.push_back({{"product_name", "Kivora"},
                  {"guild_id", kHomeNewsGuild},
                  {"channel_id", "300000000000000301"},
                  {"icon_url", homeFileUrl("700000000000000013")},
                  {"excerpt", "\xF0\x9F\x87\xA7\xF0\x9F\x87\xB7 Novos temas chegaram hoje \xF0\x9F\x87\xBA\xF0\x9F\x87\xB8 New themes arrived today"},
                  {"created_at", homeIsoUtc(QDateTime::currentDateTimeUtc().addSecs(-3 * 3600))}});
  news.push_back({{"product_name", "Kivora"},
                  {"guild_id", kHomeNewsGuild},
                  {"channel_id", "300000000000000301"},
                  {"excerpt", "Chamadas mais estáveis para você \xC2\xB7 More stable calls for you"},
                  {"created_at", homeIsoUtc(QDateTime::currentDateTimeUtc().addDays(-2))}});
  // This entry has no guild, channel or icon, which covers news that leads nowhere inside the
  // service.
  news.push_back({{"product_name", "Pellam Studio"},
                  {"excerpt", "The store has a free pack this week | A loja tem um pacote grátis nesta semana"},
                  {"created_at", homeIsoUtc(QDateTime::currentDateTimeUtc().addSecs(-20 * 60))}});
  return Json{{"rotate_seconds", 8}, {"hero", hero}, {"news", news}};
}

// The seed's quiet account has nothing going on: its pulse is empty, for
// the home page's quiet state.
constexpr const char* kHomeQuiet = "100000000000000900";

bool homeQuietAccount(const QString& userId) { return userId == QLatin1String(kHomeQuiet); }

// Gathers the pulse in one pass over the store's document plus the caller's relationships and the
// presences. The caller's id affects the "member" flags of guilds, channels and rooms, the friends
// list and the early return below; the rest is the same for everyone.
Json homePulseFor(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // The quiet account's document has only these two keys. The lists and "stats" are absent, not
  // present and empty.
  if (homeQuietAccount(ctx.userId))
    return Json{{"refreshed_at", homeIsoUtc(now)},
                {"ttl", ctx.service.knobs().integer(QStringLiteral("home.pulse_ttl"), 45)}};
  const Json& doc = store.doc();
  Json live = Json::array();
  Json recentLives = Json::array();
  // Splits broadcasts in two: an entry counts as on air only when "live" is the JSON value true,
  // and anything else goes to the recent ones.
  for (const Json& l : member(doc, "lives")) {
    if (member(l, "live") != true) {
      // An ended broadcast without a numeric age counts as 30 minutes old. An age of 90 puts
      // "ended_at" 60 * 90 = 5400 seconds before now.
      const qint64 ago = member(l, "ended_minutes_ago").is_number() ? member(l, "ended_minutes_ago").get<qint64>() : 30;
      recentLives.push_back({{"id", member(l, "live_id")},
                             {"user", store.publicUser(text(l, "user_id"))},
                             {"title", member(l, "title")},
                             {"ended_at", homeIsoUtc(now.addSecs(-60 * ago))},
                             {"peak_viewers", member(l, "peak_viewers")}});
      continue;
    }
    // The start is always 40 minutes before the request, so it moves forward with every refresh.
    live.push_back({{"id", member(l, "live_id")},
                    {"user", store.publicUser(text(l, "user_id"))},
                    {"title", member(l, "title")},
                    {"viewers", member(l, "viewers")},
                    {"started_at", homeIsoUtc(now.addSecs(-40 * 60))}});
  }
  Json voice = Json::array();
  Json guilds = Json::array();
  Json channels = Json::array();
  // Counts rooms across all guilds, not per guild, because only the very first room gets a screen
  // share.
  qint64 rooms = 0;
  for (const Json& g : member(doc, "guilds")) {
    const QString guildId = text(g, "id");
    // Membership is reported, not used as a filter: guilds the caller has not joined are listed
    // too, with "member" false.
    const bool isMember = store.isMember(guildId, ctx.userId);
    const QStringList members = store.memberIds(guildId);
    qint64 guildMessages = 0;
    for (const Json& c : member(g, "channels")) {
      const QString type = text(c, "type");
      const QString channelId = text(c, "id");
      if (type == QLatin1String("text")) {
        // Counts all stored messages of the channel whatever their age; the other figures derive
        // from it. With 4 messages the channel shows 4 for 24 hours, 12 for 7 days and a score of
        // 4.0. A channel with none is left out of the trending list.
        const qint64 n = qint64(store.messages(channelId).size());
        guildMessages += n;
        if (n > 0)
          channels.push_back({{"channel_id", utf8(channelId)}, {"channel_name", member(c, "name")}, {"type", "text"},
                              {"guild_id", utf8(guildId)}, {"guild_name", member(g, "name")},
                              {"guild_icon_url", member(g, "icon_url")}, {"member", isMember},
                              {"messages_24h", n}, {"messages_7d", n * 3}, {"score", double(n)}});
      } else if (type == QLatin1String("voice") && members.size() > 1) {
        // A room for each server's first voice channel, with a few of its
        // members in it; the first one has someone sharing a screen.
        bool first = true;
        // The rooms already built serve as the record of which guilds have one, so a second voice
        // channel of the same guild finds its guild id here and is skipped.
        for (const Json& v : voice)
          if (text(v, "guild_id") == guildId) first = false;
        if (!first) continue;
        Json users = Json::array();
        // Takes at most three members. The guild has at least two by the check above, so a room
        // shows two or three people, and "count" is that number, not the guild's size.
        for (const QString& id : members.mid(0, 3)) users.push_back(store.publicUser(id));
        voice.push_back({{"channel_id", utf8(channelId)}, {"channel_name", member(c, "name")},
                         {"guild_id", utf8(guildId)}, {"guild_name", member(g, "name")},
                         {"guild_icon_url", member(g, "icon_url")}, {"member", isMember},
                         {"count", qint64(users.size())}, {"streaming", rooms == 0 ? 1 : 0}, {"cameras", 0},
                         {"users", users}});
        // Raised only after the push, so the first room sees 0 and gets "streaming" 1, and later
        // ones get 0.
        ++rooms;
      }
    }
    // Must follow the channel loop, which completes guildMessages. With 10 messages and 5 members:
    // 20 voice minutes, 2 joins (integer division) and a score of 10 + 5 * 5 = 35. Guilds stay in
    // document order; the score does not sort them.
    guilds.push_back({{"id", utf8(guildId)}, {"name", member(g, "name")}, {"icon_url", member(g, "icon_url")},
                      {"banner_url", member(g, "banner_url")}, {"official", guildId == QLatin1String(kHomeNewsGuild)},
                      {"member", isMember}, {"members", qint64(members.size())}, {"messages_24h", guildMessages},
                      {"voice_minutes_24h", guildMessages * 2}, {"joins_7d", qint64(members.size() / 2)},
                      {"score", double(guildMessages + members.size() * 5)}});
  }
  Json friends = Json::array();
  // Spreads the friends' last-seen times: 12 minutes ago for the first, then 84, then 588, each
  // seven times the one before.
  int minutes = 12;
  for (const Json& r : store.relationshipsOf(ctx.userId)) {
    // A friend may be stored as the text "friend" or as the number 1; other relationships are
    // skipped and do not advance the minutes.
    if (text(r, "type") != QLatin1String("friend") && member(r, "type") != 1) continue;
    // Prefers the id inside the nested "user" and falls back to the relationship's own id when
    // that is empty.
    const QString id = text(member(r, "user"), "id").isEmpty() ? text(r, "id") : text(member(r, "user"), "id");
    friends.push_back({{"user", store.publicUser(id)}, {"last_seen_at", homeIsoUtc(now.addSecs(-60 * minutes))}});
    minutes *= 7;
  }
  // Counts every presence with status "online", not just the caller's friends; other statuses are
  // left out.
  qint64 online = 0;
  for (const Json& p : store.presences())
    if (text(p, "status") == QLatin1String("online")) ++online;
  Json gameEvents = Json::array();
  // The offsets keep the "live" flags true to the clock: this event always starts in two hours,
  // while the art jam below began 30 minutes ago and has an hour left.
  gameEvents.push_back({{"id", "910000000000000001"}, {"guild_id", kHomeNewsGuild}, {"guild_name", "Kivora News"},
                        {"kind", "game"}, {"name", "Community game night"}, {"live", false}, {"member", true},
                        {"starts_at", homeIsoUtc(now.addSecs(2 * 3600))}, {"ends_at", homeIsoUtc(now.addSecs(4 * 3600))}});
  Json today = Json::array();
  today.push_back({{"id", "910000000000000002"}, {"guild_id", kHomePainters}, {"guild_name", "Pixel Painters"},
                   {"kind", "stage"}, {"name", "Friday art jam"}, {"live", true},
                   {"starts_at", homeIsoUtc(now.addSecs(-1800))}, {"ends_at", homeIsoUtc(now.addSecs(3600))}});
  // "active_guilds_24h" and "guilds" are the same count of all guilds, and "voice_hours_24h" is a
  // constant; "lives_now" leaves out ended broadcasts.
  return Json{{"refreshed_at", homeIsoUtc(now)},
              {"ttl", ctx.service.knobs().integer(QStringLiteral("home.pulse_ttl"), 45)},
              {"stats",
               {{"online", online}, {"active_guilds_24h", qint64(guilds.size())}, {"voice_hours_24h", 12.5},
                {"lives_now", qint64(live.size())}, {"guilds", qint64(guilds.size())}}},
              {"live", live},
              {"voice", voice},
              {"recent_lives", recentLives},
              {"recent_friends", friends},
              {"trending", {{"guilds", guilds}, {"channels", channels}}},
              {"events_today", today},
              {"game_events", gameEvents}};
}

}  // namespace

// Adds the HomeState area during setup, which the events handler later fetches from the store by
// type.
RouteModule homeRoutes("home", [](DevService& s) {
  s.store().addArea<HomeState>();
  s.api("GET", "/home/feed", [](RequestContext& ctx) {
    // The knob is read on each request, so a test can turn the failure on and off while the
    // service runs.
    if (ctx.service.knobs().flag(QStringLiteral("home.feed_fail")))
      return Reply::error(503, QStringLiteral("unavailable"), QStringLiteral("The feed is resting."));
    return Reply::json(homeFeedFor(homeLanguageOf(ctx)));
  });
  s.api("POST", "/home/feed/events", [](RequestContext& ctx) {
    const QString id = text(ctx.body, "id");
    const QString type = text(ctx.body, "type");
    // Only the presence of an id is checked, not whether the feed has such an item, so an event
    // for an unknown id is still recorded.
    if (id.isEmpty() || (type != QLatin1String("impression") && type != QLatin1String("click")))
      return Reply::badRequest(QStringLiteral("An event needs an id and a type."));
    // The user id comes from the request's context, not its body. Events are appended in order of
    // arrival and repeats are kept, so two clicks on one item give two entries.
    ctx.service.store().area<HomeState>().events.push_back(
        Json{{"user_id", utf8(ctx.userId)}, {"id", utf8(id)}, {"type", utf8(type)}});
    return Reply::noContent();
  });
  s.api("GET", "/home/pulse", [](RequestContext& ctx) {
    if (ctx.service.knobs().flag(QStringLiteral("home.pulse_fail")))
      return Reply::error(503, QStringLiteral("unavailable"), QStringLiteral("The pulse is resting."));
    return Reply::json(homePulseFor(ctx));
  });
});

}  // namespace kivora::devservice
