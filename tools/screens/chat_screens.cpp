/*
 * Builds the chat page in a fixed set of situations and saves each as a PNG, in dark and light, at
 * desktop and phone widths. Made-up records are written as JSON and turned into the program's own
 * types, so the pictures exercise the same reading and drawing as real data. A scene bundles
 * callbacks for the stages of one picture: filling the state, answering requests, driving the page
 * and saying when it is ready. One loop at the end runs them all, and its order matters: the state
 * is signed in and filled before the page exists, and the page goes before the state is disposed
 * of. Time is a fake clock that moves only when the code advances it, so each wait has to process
 * events and advance the clock together.
 */
#include "chat_screens.h"

#include "canned_service.h"
#include "offline_state.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <functional>
#include <qcoro/qcorotask.h>

#include "model/async/detach.h"
#include "model/records/guild.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/chat/chat_attention_strip.h"
#include "ui/chat/chat_conversation.h"
#include "ui/chat/chat_group_settings.h"
#include "ui/chat/chat_page.h"
#include "ui/chat/file_preview_dialog.h"
#include "ui/chat/pins_panel.h"
#include "ui/chat/slim_inbox_list.h"
#include "ui/chat/thread_pane.h"
#include "ui/composer/composer.h"
#include "ui/composer/composer_field.h"
#include "ui/kit/k_text_controller.h"
#include "ui/polls/poll_editor.h"
#include "platform/fake/fake_microphone_recorder.h"
#include "platform/linux/module_pdf_viewer.h"
#include "platform/voice_note_recorder.h"
#include "services/typing/controle_digitando.h"
#include "ui/composer/voice_note_recorders.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/typing/typing_style_editor.h"
#include "ui/kit/k_icon.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kivora_state_context.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

namespace {

// These ids tie the records together: a message shows only if its channel_id, the opened location
// and the delivered page agree. The history's text also mentions <#101> literally, so changing the
// channel id means changing that text too.
constexpr const char* kGuild = "10";
constexpr const char* kChannel = "101";
constexpr const char* kEmpty = "102";
constexpr const char* kNotices = "103";

// Lets queued work and short timers finish: 20 rounds of 50 ms move the fake clock by one second,
// while the real time spent is far shorter. The clock moves after the events, so a timer started
// in one round can come due in the next.
void settle(FakeClock& clock) {
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // processEvents leaves deleteLater requests queued when called outside a running event loop,
    // so they are sent by hand. Without this, widgets already dismissed would linger into the
    // picture.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    clock.advance(50);
  }
}

// Draws the widget with its children into a pixmap, and the file suffix picks the format. A failed
// write is reported on stderr and the run goes on, so stdout lists just the files that were
// written.
void save(QWidget& w, const QString& path) {
  if (!w.grab().save(path))
    std::fprintf(stderr, "kivora-screens: cannot write %s\n", qPrintable(path));
  else
    std::printf("%s\n", qPrintable(path));
}

// Keys in `extra` are written last, so they add to the base record or replace parts of it.
Json user(const char* id, const char* username, const char* name, Json extra = Json::object()) {
  Json u = {{"id", id}, {"username", username}, {"display_name", name}};
  for (auto it = extra.begin(); it != extra.end(); ++it) u[it.key()] = it.value();
  return u;
}

// Minutes count from 09:00 UTC on the fixed day and may be negative: at(340) is 14:40 that day,
// at(-900) is 18:00 the day before. Fixed times keep the pictures the same from one run to the
// next.
QString at(int minutes) {
  return QDateTime::fromString(QStringLiteral("2024-05-01T09:00:00Z"), Qt::ISODate)
      .addSecs(qint64(minutes) * 60)
      .toString(Qt::ISODate);
}

// The author is embedded whole, as a copy of the user record, so a message draws without a
// separate lookup. Ids are given as numbers for ease of counting and stored as strings.
Json message(int id, const char* channel, const Json& author, const QString& content, int minutes,
             Json extra = Json::object()) {
  Json m = {{"id", std::to_string(id)},
            {"channel_id", channel},
            {"type", "default"},
            {"author", author},
            {"content", content.toStdString()},
            {"created_at", at(minutes).toStdString()}};
  // Runs after the defaults are in place, which is how a scene turns an ordinary message into
  // another kind: an extra of {"type", "poll"} replaces "default".
  for (auto it = extra.begin(); it != extra.end(); ++it) m[it.key()] = it.value();
  return m;
}

const Json kMarina = user("2", "marina", "Marina");
const Json kTomas = user("3", "tomas", "Tomás");
// The display name is itself Markdown link and image syntax. The pictures show whether a name is
// drawn as plain characters wherever an author appears.
const Json kMirror = user("6", "mirror", "x](https://e.example) ![](https://t.example/p.png");
const Json kNews =
    user("7", "kivora-news", "Kivora News", {{"bot", true}, {"flags", {{"bot", true}, {"official_bot", true}}}});
// The account the screens are signed in as. Its id is also the guild's owner_id, so the pictures
// show the owner's view.
const Json kAna = user("1", "ana", "Ana", {{"age_group", "adult"}});

// Ids follow from the order of the calls, 5001 for the first to 5010 for the last. Scenes pick
// messages by these ids (5004, 5005, 5006, 5008), so a new message belongs at the end, or those
// picks land on other rows.
QList<Message> history() {
  QList<Message> out;
  int id = 5000;
  int t = 0;
  // Each call steps the shared id and time, so `gap` is the number of minutes since the message
  // before, not a time of day. With the default of 3, the second message falls at minute 3.
  auto add = [&](const Json& author, const QString& text, Json extra = Json::object(), int gap = 3) {
    t += gap;
    out << Message(message(++id, kChannel, author, text, t, std::move(extra)));
  };
  add(kMarina, QStringLiteral("Morning! The new build is up."), {}, 0);
  add(kMarina, QStringLiteral("**Bold** and _italic_ and `inline code`, all in one line"));
  add(kTomas, QStringLiteral("```\nfn main() {\n    println!(\"hello\");\n}\n```"), {}, 4);
  add(kAna, QStringLiteral("||The ending is a surprise|| — no peeking"), {{"edited_at", at(20).toStdString()}});
  add(kMirror, QStringLiteral("My name is only text, whatever it looks like."));
  // The emoji id 601 is the one registered in fill(), and <@2> and <#101> are Marina and the open
  // channel, so all three references can be resolved to names.
  add(kTomas, QStringLiteral("Custom emoji <:kivora:601> and a mention of <@2> in <#101>"),
      {{"reactions", Json::array({Json{{"emoji", "\U0001F44D"}, {"count", 3}, {"me", true}},
                                  Json{{"emoji", "\U0001F525"}, {"count", 1}, {"me", false}}})}});
  // The gap of 900 minutes puts this message at minute 916, which is 00:16 UTC the next day. The
  // history therefore spans two days, and the messages after it belong to the second.
  add(kMarina, QStringLiteral("> Quoted from the release notes\n\nand a link: https://kivora.app/download"),
      {{"reply_to", {{"author", kTomas}, {"content_preview", "Custom emoji and a mention"}}}}, 900);
  add(kNews, QStringLiteral("**Release notes**: jumps land on their message and pins open in a panel."));
  add(kAna, QStringLiteral("<@1> you will want to see this — <b>html</b> stays text"));
  add(kTomas, QStringLiteral("# A heading\n- first point\n- second point"));
  return out;
}

// Four ways a notice can arrive: a system_notice embed on a default message, the same embed on a
// system message, a system_event without an embed, and a plain message for comparison.
QList<Message> notices() {
  QList<Message> out;
  out << Message(message(7001, kNotices, kNews,
                         QStringLiteral("A new version is ready. Restart to update when you like; your drafts stay "
                                        "where they are and nothing you typed is lost. The update takes a minute and "
                                        "brings faster history loading, message links and a pins panel."),
                         0, {{"embeds", Json::array({Json{{"type", "system_notice"}, {"kind", "update"}}})}}));
  out << Message(
      message(7002, kNotices, kNews, QStringLiteral("Your sign-in from a new device was approved."), 2,
              {{"type", "system"}, {"embeds", Json::array({Json{{"type", "system_notice"}, {"kind", "alert"}}})}}));
  out << Message(message(7003, kNotices, kMarina, QStringLiteral("Marina renamed the group to Weekend plans."), 4,
                         {{"type", "system"}, {"system_event", {{"kind", "group_rename"}}}}));
  out << Message(message(7004, kNotices, kMarina, QStringLiteral("Sounds good, see you there."), 6));
  return out;
}

void signIn(KivoraState& state) {
  const Json session = {{"user", kAna}, {"access", "screens"}};
  // waitFor runs a nested event loop until the coroutine ends, so the caller continues with the
  // session already in place.
  QCoro::waitFor(state.session().acceptSession(session, false));
}

// Puts in the data the scenes share. It runs before a scene's own prepare step, which may replace
// parts of it, as the group menu does with the conversations.
void fill(KivoraState& state) {
  Json channels =
      Json::array({Json{{"id", kChannel}, {"guild_id", kGuild}, {"name", "general"}, {"topic", "Anything goes"}},
                   Json{{"id", kEmpty}, {"guild_id", kGuild}, {"name", "quiet-corner"}, {"topic", "Nothing yet"}},
                   Json{{"id", kNotices}, {"guild_id", kGuild}, {"name", "announcements"}}});
  // Positions are deliberately out of list order (2, 1, 3), so the order of the array cannot pass
  // for the order of rank. The highest role has a near-black colour, a hard case for names on a
  // dark surface.
  Json roles = Json::array({Json{{"id", "r1"}, {"name", "Admin"}, {"position", 2}, {"color", "#e74c3c"}},
                            Json{{"id", "r2"}, {"name", "Moderator"}, {"position", 1}, {"color", "#3498db"}},
                            Json{{"id", "r3"}, {"name", "Night owl"}, {"position", 3}, {"color", "#16161c"}}});
  state.community().setGuilds({Guild(
      Json{{"id", kGuild}, {"name", "Kivora Lounge"}, {"owner_id", "1"}, {"roles", roles}, {"channels", channels}})});
  state.community().addGuildEmojis(
      Json::array({Json{{"id", "601"}, {"name", "kivora"}, {"url", "/api/v1/files/601"}}}));
  // Scenes choose a conversation by its place here: index 0 is the direct message 901 and index 1
  // the group 902. Reordering the list changes what openDm opens.
  state.community().setDms({Json{{"id", "901"}, {"type", "dm"}, {"recipients", Json::array({kMarina})}},
                            Json{{"id", "902"},
                                 {"type", "group_dm"},
                                 {"name", "Weekend plans"},
                                 {"recipients", Json::array({kMarina, kTomas})}}});
}

// Sets the location directly instead of going through a selection, so nothing is loaded and the
// member list has to be supplied below. An id that matches no channel leaves the location as it
// was.
void openGuildChannel(KivoraState& state, const char* channelId) {
  const Guild g = state.community().guilds().first();
  for (const Channel& c : g.channels())
    if (c.id() == QLatin1String(channelId)) state.navigation()._restoreHistory(Location{c, g, QStringLiteral("chat")});
  // The open guild's members, as its selection loads them.
  state.community().setMembers({Json{{"user", kAna}, {"roles", {"r1"}}}, Json{{"user", kMarina}, {"roles", {"r2"}}},
                                Json{{"user", kTomas}, {"roles", Json::array()}},
                                Json{{"user", kMirror}, {"roles", {"r3"}}},
                                Json{{"user", kNews}, {"roles", Json::array()}}});
}

// A direct conversation has no guild, hence the nullopt. The index is not checked, so it must
// exist in the list set last.
void openDm(KivoraState& state, int index) {
  state.navigation()._restoreHistory(Location{state.community().dms()[index], std::nullopt, QStringLiteral("chat")});
}

// Supplies a page of messages without a request. Storing comes first and the two change signals
// after it, one for the channel and one general, so whoever listens reads the new list.
void deliver(KivoraState& state, const QString& channelId, QList<Message> list) {
  state.messages().applyNewestPage(channelId, std::move(list));
  state.messages()._messageChanged(channelId);
  state.messages().revision().step();
}

// Scenes are written as positional lists, so the order of the fields is part of every entry below.
// A new field goes at the end with a default, or the existing entries shift.
struct Scene {
  // Becomes the last part of the file name. Two scenes with the same prefix, width and name would
  // write to the same file, and the later one would win.
  const char* name;
  // Window width in pixels; the height is fixed by the loop. The composer's scenes leave it at 0
  // because it is set when they are copied for each width.
  int width;
  // The service's one answer to every request, for the panels that load.
  QByteArray answer;
  // Required: it is called without a test. It runs after sign-in and fill() and before any widget
  // exists, so it can touch the state but not the page.
  std::function<void(KivoraState&)> prepare;
  // Runs once the page has been shown and has settled, so rows and geometry can be relied on. Left
  // empty, the page is pictured as it comes up.
  std::function<void(ChatPage&, ChatDeps&)> open;
  // The files and link previews the service answers.
  std::function<void(CannedService&)> serve = {};
  // What the picture waits for (a loaded panel, say), up to a few seconds
  // of wall time: a busy machine answers the loopback late.
  std::function<bool(ChatPage&)> ready = {};
};

// Spins the events and the clock until `ready` holds or 5 s have passed.
void waitUntil(ChatPage& page, FakeClock& clock, const std::function<bool(ChatPage&)>& ready) {
  // A scene without a condition skips even the final settle, so it costs no extra time.
  if (!ready) return;
  QElapsedTimer waited;
  waited.start();
  // Two clocks run here: the limit is real time, since loopback answers arrive in real time, while
  // the page's timers follow the fake clock and get 10 ms a round.
  while (!ready(page) && waited.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents returns at once when nothing is pending, so the pause keeps the loop from
    // spinning at full speed while a socket is quiet.
    QThread::msleep(5);
    clock.advance(10);
  }
  // A missed condition only warns. The picture is still taken, and it shows the state in which the
  // page got stuck.
  if (!ready(page)) std::fprintf(stderr, "kivora-screens: a scene did not become ready\n");
  settle(clock);
}

// Finds the strip by object name, so renaming that object makes the scenes time out. isVisible
// also needs every parent to be shown; a strip that is missing or hidden counts as not ready.
bool attentionShown(ChatPage& page) {
  auto* row = page.findChild<QWidget*>(QStringLiteral("chat-announcements"));
  return row && row->isVisible();
}

// A painted picture: a dusk sky over hills, `size` large.
QByteArray paintedPng(QSize size, QColor top, QColor bottom) {
  // A new QImage holds undefined pixels, so the gradient has to cover all of it before anything
  // else is drawn. RGB32 has no transparency, so the result is opaque.
  QImage image(size, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, size.height());
  sky.setColorAt(0, top);
  sky.setColorAt(1, bottom);
  p.fillRect(image.rect(), sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 236, 179));
  // Sizes are fractions of the image, so any format works. At 640 by 300 the disc is centred on
  // (460.8, 105) with a radius of 36, since both radii come from the height and keep it round.
  p.drawEllipse(QPointF(size.width() * 0.72, size.height() * 0.35), size.height() * 0.12, size.height() * 0.12);
  // An alpha of 200 out of 255 lets some of the sky show through the hills, which tints them to
  // match each pair of colours.
  p.setBrush(QColor(16, 21, 43, 200));
  QPainterPath hills;
  // The outline starts at the bottom left, curves across to 60% of the height at the right edge
  // and drops to the corner. Filling closes the path along the bottom.
  hills.moveTo(0, size.height());
  hills.cubicTo(size.width() * 0.3, size.height() * 0.55, size.width() * 0.6, size.height() * 0.95, size.width(),
                size.height() * 0.6);
  hills.lineTo(size.width(), size.height());
  p.drawPath(hills);
  // The painter must let go of the image before it is encoded.
  p.end();
  QByteArray out;
  // The buffer writes straight into `out`, so the bytes are there as soon as the save returns.
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return out;
}

// The folder is fixed at build time through KIVORA_SOURCE_DIR, so the program needs its source
// tree when it runs. A file that cannot be opened gives an empty array, which the preview then
// receives as its content.
QByteArray seedMedia(const char* name) {
  QFile f(QStringLiteral(KIVORA_SOURCE_DIR "/tools/devservice/seed/media/") + QLatin1String(name));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Json attachment(const char* id, const char* url, const char* type, const char* name, Json extra = Json::object()) {
  Json a = {{"id", id}, {"url", url}, {"content_type", type}, {"filename", name}};
  for (auto it = extra.begin(); it != extra.end(); ++it) a[it.key()] = it.value();
  return a;
}

// One message for each way an attachment can look: plain, sensitive, voice note, video with a
// thumbnail, documents, withheld and under review. The pictures 901, 902 and 905 are the ones
// serveMedia registers, so these paths have to match there.
QList<Message> mediaHistory() {
  QList<Message> out;
  // Bar heights between 0 and 1, with both quiet and full-height bars so that the scaling is
  // visible.
  const Json wave =
      Json::array({0.1, 0.3, 0.6, 0.9, 0.7, 0.4, 0.8, 1.0, 0.6, 0.3, 0.5, 0.7, 0.4, 0.2, 0.1, 0.3, 0.6, 0.8});
  out << Message(message(6001, kChannel, kMarina, QStringLiteral("Studio shots from today."), 0,
                         {{"attachments", Json::array({attachment("a1", "/api/v1/files/901", "image/png", "studio.png",
                                                                  {{"width", 640}, {"height", 300}})})}}));
  out << Message(
      message(6002, kChannel, kMirror, QStringLiteral("Careful, this one is graphic."), 2,
              {{"attachments", Json::array({attachment("a2", "/api/v1/files/902", "image/png", "reference.png",
                                                       {{"width", 640}, {"height", 300}, {"sensitive", true}})})}}));
  // The empty text leaves the voice note as the whole message, which shows the spacing when there
  // is no text above it.
  out << Message(
      message(6003, kChannel, kTomas, QString(), 3,
              {{"attachments", Json::array({attachment("a3", "/api/v1/files/903", "audio/ogg", "voice-note.ogg",
                                                       {{"duration", 42}, {"waveform", wave}})})}}));
  out << Message(message(6004, kChannel, kTomas, QStringLiteral("Two seconds of the test pattern."), 4,
                         {{"attachments", Json::array({attachment("a4", "/api/v1/files/904", "video/webm", "clip.webm",
                                                                  {{"thumbnail_url", "/api/v1/files/905"}})})}}));
  // The last file name tests how names are written out. It holds folder steps and U+202E, which
  // reverses the characters after it: "txt.exe" can appear as "exe.txt", so the name seems to end
  // in .txt.
  out << Message(
      message(6005, kChannel, kMarina, QStringLiteral("The paperwork for the exhibition."), 5,
              {{"attachments",
                Json::array({attachment("a5", "/api/v1/files/906", "application/pdf", "notes.pdf"),
                             attachment("a6", "/api/v1/files/907", "application/zip", "photos.zip"),
                             attachment("a7", "/api/v1/files/908", "text/plain", "../../readme\u202Etxt.exe")})}}));
  // All three point to the same picture and differ in one flag each, so any difference on screen
  // comes from the flag and not from the file.
  out << Message(message(
      6006, kChannel, kTomas, QStringLiteral("Old and withheld files."), 6,
      {{"attachments",
        Json::array(
            {attachment("a8", "/api/v1/files/901", "image/png", "last-year.png", {{"expired", true}}),
             attachment("a9", "/api/v1/files/901", "image/png", "flagged.png", {{"hidden", true}}),
             attachment("a10", "/api/v1/files/901", "image/png", "refused.png", {{"moderation", "rejected"}})})}}));
  // Written by the signed-in user, so this is how authors see their own upload while it is
  // restricted.
  out << Message(message(6007, kChannel, kAna, QStringLiteral("My upload is still being checked."), 7,
                         {{"attachments", Json::array({attachment("a11", "/api/v1/files/901", "video/mp4", "mine.mp4",
                                                                  {{"moderation", "restricted"}})})}}));
  return out;
}

// The links are the exact strings servePreviews registers, including the final slash of
// example.org. A link changed in one place has to change in the other.
QList<Message> previewHistory() {
  QList<Message> out;
  out << Message(message(6101, kChannel, kMarina,
                         QStringLiteral("Read this: https://kivora.app/blog/launch and https://example.org/"), 0));
  out << Message(
      message(6102, kChannel, kTomas, QStringLiteral("Found a great palette site https://palettes.example/dusk"), 3));
  // This embed comes inside the message, so its card needs no preview request and nothing is
  // registered for its address.
  out << Message(
      message(6103, kChannel, kNews, QStringLiteral("Service embed below."), 5,
              {{"embeds", Json::array({Json{{"url", "https://kivora.app/news"},
                                            {"title", "What is new in Kivora"},
                                            {"description", "Folders, previews and invitations that expire."},
                                            {"domain", "kivora.app"},
                                            {"color", "#8CE9E0"}}})}}));
  return out;
}

// Answers the picture paths of mediaHistory, with different colours so that the files can be told
// apart. The library messages reuse 901 and 902 and so need this callback as well.
void serveMedia(CannedService& c) {
  c.file("/api/v1/files/901", "image/png",
         paintedPng(QSize(640, 300), QColor(0x2B, 0x5C, 0xFF), QColor(0xFF, 0x7A, 0x59)));
  c.file("/api/v1/files/902", "image/png",
         paintedPng(QSize(640, 300), QColor(0x6B, 0x3F, 0xD8), QColor(0xE7, 0x4C, 0x3C)));
  c.file("/api/v1/files/905", "image/png",
         paintedPng(QSize(320, 180), QColor(0x0E, 0x6B, 0x4F), QColor(0x10, 0x15, 0x2B)));
}

// The base address is known only once the service exists, so these records are built for each
// scene rather than kept as constants. Both image addresses lead to the one picture registered
// here and differ only in their query.
void servePreviews(CannedService& c) {
  const QString proxy = c.apiBase() + QStringLiteral("/link-preview/image");
  c.file("/api/v1/link-preview/image", "image/png",
         paintedPng(QSize(864, 280), QColor(0x2B, 0x5C, 0xFF), QColor(0x8C, 0xE9, 0xE0)));
  c.preview(QStringLiteral("https://kivora.app/blog/launch"),
            QByteArray::fromStdString(Json{{"url", "https://kivora.app/blog/launch"},
                                           {"title", "Kivora 0.3 is out"},
                                           {"description",
                                            "Folders on the rail, previews of communities and "
                                            "invitations that expire."},
                                           {"domain", "kivora.app"},
                                           {"site_name", "Kivora"},
                                           {"image_url", (proxy + QStringLiteral("?u=launch")).toStdString()}}
                                          .dump()));
  // A card without an image or a site name, to show the layout with only text.
  c.preview(QStringLiteral("https://example.org/"),
            QByteArray::fromStdString(Json{
                {"url", "https://example.org/"},
                {"title", "Example Domain"},
                {"description", "This domain is for use in illustrative examples."},
                {"domain", "example.org"}}.dump()));
  // The sparse case: no description, marked sensitive, and a colour written without the leading #
  // that the embed in the message has.
  c.preview(QStringLiteral("https://palettes.example/dusk"),
            QByteArray::fromStdString(Json{{"url", "https://palettes.example/dusk"},
                                           {"title", "Dusk palettes"},
                                           {"domain", "palettes.example"},
                                           {"sensitive", true},
                                           {"color", "e74c3c"},
                                           {"image_url", (proxy + QStringLiteral("?u=dusk")).toStdString()}}
                                          .dump()));
}

// Gives bytes already at hand the shape of a load that can be awaited. The parameter is taken by
// value because a coroutine keeps its own copy, while a reference could dangle once the caller
// returns.
QCoro::Task<QByteArray> readyBytes(QByteArray bytes) { co_return bytes; }

// Returns a callback for Scene::open. It keeps the three pointers and not their text, so the
// arguments must be string literals or otherwise outlive the scenes.
std::function<void(ChatPage&, ChatDeps&)> previewOf(const char* kind, const char* file, const char* name) {
  return [kind, file, name](ChatPage& page, ChatDeps&) {
    // Documents show in the program's own PDF module, as built beside it.
    if (!pdfViewer()) setPdfViewer(systemPdfViewer(QStringLiteral(KIVORA_PDF_VIEW_MODULE)));
    // Read from disk when the scene opens, not when the list is built. The loader copies the
    // bytes, so it can run after this callback has returned.
    const QByteArray bytes = seedMedia(file);
    FilePreviewLoad load = [bytes] { return readyBytes(bytes); };
    // The preview goes on after this call, so it gets a QPointer, which turns null if the page is
    // deleted first.
    detach(openChatFilePreview(QPointer<QWidget>(&page), QString::fromLatin1(kind), std::move(load),
                               QString::fromLatin1(name), [] {}),
           "preview");
    // Compared through QLatin1String because == on two char pointers compares addresses, not text.
    if (QLatin1String(kind) == QLatin1String("pdf")) {
      // The viewer renders its pages on a thread of its own once they are
      // first painted: paint once, then give the pages time to arrive.
      (void)page.window()->grab();
      QElapsedTimer waited;
      waited.start();
      while (waited.elapsed() < 800) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  };
}

// The inbox's mentions tab: two places today, a direct message and a
// reminder yesterday.
Json inboxData() {
  // Times are chosen against the clock showInbox sets, minute 360 or 15:00. Minutes 340 and 330
  // are then 20 and 30 minutes old and 300 is one hour old, while -900 and -1000 fall at 18:00 and
  // 16:20 the day before. The older two also cover stray spaces with a line break, and an empty
  // text.
  const Json lounge = Json{{"id", kGuild}, {"name", "Kivora Lounge"}};
  return Json::array({
      message(9101, kChannel, kMarina, QStringLiteral("@Ana can you look at the new palette before Friday?"), 340,
              {{"unread", true}}),
      message(9102, "901", kMarina, QStringLiteral("Are we still on for Saturday?"), 330, {{"unread", true}}),
      message(9103, kNotices, kNews, QStringLiteral("Release notes are out: folders, previews and reminders."), 300),
      message(9104, kChannel, kTomas, QStringLiteral("Remember   to bring\n the brushes"), -900),
      message(9105, "901", kMarina, QString(), -1000),
  });
}

// The history with a thread under its last message (its chip shows in
// view).
QList<Message> historyWithThread() {
  QList<Message> out = history();
  // The message is changed through its JSON and read again, so the thread summary goes through the
  // ordinary parsing.
  Json rootJson = out.last().json();
  // Agrees with the replies in threadOf: three of them, the last at minute 40, by users 3, 1 and 2
  // in that order. Adding a reply there means updating this summary.
  rootJson["thread"] = Json{{"count", 3}, {"last_message_at", at(40).toStdString()}, {"last_authors", {"3", "1", "2"}}};
  out.last() = Message(rootJson);
  return out;
}

// The thread under the history's last message, open, with replies.
std::shared_ptr<ThreadConversation> threadOf(KivoraState& s) {
  // Built anew from the same fixed data, so its id, 5010, equals that of the message in the
  // channel. The shared id is what links the replies to the row that carries the chip.
  const Message root = historyWithThread().last();
  const std::string rootId = root.id().toStdString();
  auto thread = std::make_shared<ThreadConversation>(root);
  thread->replies << Message(
      message(5101, kChannel, kTomas, QStringLiteral("Looks great on my side."), 30, {{"thread_root_id", rootId}}));
  thread->replies << Message(message(5102, kChannel, kAna, QStringLiteral("Same here, the code block wraps nicely."),
                                     35, {{"thread_root_id", rootId}}));
  thread->replies << Message(
      message(5103, kChannel, kMarina, QStringLiteral("Thanks both!"), 40, {{"thread_root_id", rootId}}));
  // Marks the thread as complete at the top, so there is nothing earlier to fetch.
  thread->hasOlder = false;
  s.community().addThreadChannel(QString::fromLatin1(kChannel));
  return thread;
}

// A pending decision and two announcements in the open channel.
QByteArray attentionRecord() {
  // The scene's service gives this record to every request, so the strip gets its decision and its
  // announcements in a single answer.
  const Json decision = message(9201, kChannel, kMarina, QStringLiteral("Which day for the exhibition?"), 10);
  const Json first =
      message(9202, kChannel, kMarina,
              QStringLiteral("@everyone   The exhibition opens on ||Saturday at nine|| — bring a friend!"), 12,
              {{"announcement", {{"read_count", 12}, {"me", false}}}});
  // The counterpart of the first announcement: `me` is true here and false there, so both states
  // appear. The first also carries a mention of everyone, repeated spaces and a spoiler, to show
  // how the strip shortens such text.
  const Json second = message(9203, kChannel, kNews, QStringLiteral("Studio hours change next week."), 14,
                              {{"announcement", {{"read_count", 4}, {"me", true}}}});
  return QByteArray::fromStdString(Json{
      {"pending_count", 1},
      {"refresh_in_seconds", 60},
      {"next", decision},
      {"announcements",
       Json::array({first, second})}}.dump());
}

// Three forms of a library item: a sticker that belongs to the guild, a GIF with a poster and a
// credit line, and a sticker marked unavailable, which has no address at all.
QList<Message> libraryHistory() {
  QList<Message> out;
  out << Message(message(6201, kChannel, kMarina, QString(), 0,
                         {{"library",
                           {{"id", "s1"},
                            {"name", "Kivora wave"},
                            {"kind", "sticker"},
                            {"url", "/api/v1/files/901"},
                            {"guild_id", kGuild}}}}));
  out << Message(message(6202, kChannel, kTomas, QString(), 2,
                         {{"library",
                           {{"id", "g1"},
                            {"name", "Party popper"},
                            {"kind", "gif"},
                            {"url", "/api/v1/files/902"},
                            {"poster_url", "/api/v1/files/902"},
                            {"attribution", "via the Kivora library"}}}}));
  out << Message(
      message(6203, kChannel, kAna, QString(), 4,
              {{"library", {{"id", "s9"}, {"name", "Old sticker"}, {"kind", "sticker"}, {"unavailable", true}}}}));
  return out;
}

// Shown over the page, as the inbox's page and popover hold the list.
void showInbox(ChatPage& page, ChatDeps& deps) {
  // Read in the afternoon of the newest messages' day: today, yesterday and
  // ages in minutes and hours.
  if (auto* fake = dynamic_cast<FakeClock*>(&KivoraContext(&page).clock()))
    fake->setNow(QDateTime::fromString(at(360), Qt::ISODate).toMSecsSinceEpoch());
  // The page is the parent, so the list is deleted along with it at the end of the scene. The
  // empty callbacks are enough because nothing is clicked.
  auto* list = new SlimInboxList(
      deps, inboxData(), QStringLiteral("mentions"), [] {}, [](Message) {}, &page);
  // The list belongs to no layout, so it takes the page's current size once. It also has to fill
  // its own background, since a child widget is see-through by default and the conversation would
  // show behind it.
  list->setGeometry(page.rect());
  list->setAutoFillBackground(true);
  list->show();
  list->raise();
}

}  // namespace

void renderChatScreens(QApplication& app, const QDir& out) {
  // Holds the preferences file, which all scenes open under the same name, and is removed when the
  // function returns.
  QTemporaryDir dir;
  // The motion setting is shared by the whole program, so the present value is kept and put back
  // at the end. With motion reduced, a picture is less likely to catch an animation halfway.
  const bool reduced = KMotion::userReduceMotion();
  KMotion::setUserReduceMotion(true);
  Json pins = Json::array();
  // The pins panel loads its list, so these messages become the scene's answer and are not put in
  // the state. Picking them from the history makes each pin point to a row that is on the page.
  for (const Message& m : history())
    if (m.id() == QLatin1String("5005") || m.id() == QLatin1String("5008")) pins.push_back(m.json());
  const QByteArray profile = QByteArray::fromStdString(
      user("2", "marina", "Marina", {{"bio", "Painter, mostly watercolours. Ask me about brushes."}}).dump());
  // The narrow list below takes entries 0 and 4 of this one by index, "history" and "actions".
  // Inserting a scene before them changes what the narrow pictures show.
  const QList<Scene> scenes = {
      {"history",
       1280,
       {},
       [](KivoraState& s) {
         openGuildChannel(s, kChannel);
         deliver(s, QString::fromLatin1(kChannel), history());
       },
       {}},
      {"context",
       1280,
       {},
       [](KivoraState& s) {
         openGuildChannel(s, kChannel);
         Json list = Json::array();
         for (const Message& m : history()) list.push_back(m.json());
         // Plays both halves of a jump to message 5004 without a request: first the target is
         // named, then the window around it is handed over. has_after says that newer messages
         // exist past its end.
         s.messages().beginMessageContext(QString::fromLatin1(kChannel), QStringLiteral("5004"));
         s.messages().showMessageContext(
             MessageContextWindow(QString::fromLatin1(kChannel), Json{{"messages", list}, {"has_after", true}}));
       },
       {}},
      {"empty", 1280, {}, [](KivoraState& s) { openGuildChannel(s, kEmpty); }, {}},
      {"notices",
       1280,
       {},
       [](KivoraState& s) {
         openGuildChannel(s, kNotices);
         deliver(s, QString::fromLatin1(kNotices), notices());
       },
       {}},
      {"actions",
       1280,
       {},
       [](KivoraState& s) {
         openGuildChannel(s, kChannel);
         deliver(s, QString::fromLatin1(kChannel), history());
       },
       [](ChatPage& page, ChatDeps&) {
         ChatConversation* c = page.conversation();
         // The row is looked up by message id, which works because open callbacks run after the
         // page has laid out its messages.
         c->openActions(c->rowOfMessage(QStringLiteral("5006")));
       }},
      {"pins", 1280, QByteArray::fromStdString(pins.dump()),
       [](KivoraState& s) {
         openGuildChannel(s, kChannel);
         deliver(s, QString::fromLatin1(kChannel), history());
       },
       [](ChatPage& page, ChatDeps& deps) { detach(showPins(&page, deps), "pins"); }},
      {"dm-profile",
       1280,
       profile,
       [](KivoraState& s) {
         // Index 0 is conversation 901, so the messages below carry that channel id. The profile
         // beside them comes from the scene's answer, which is Marina's user record.
         openDm(s, 0);
         QList<Message> list;
         list << Message(message(8001, "901", kMarina, QStringLiteral("Are we still on for Saturday?"), 0));
         list << Message(message(8002, "901", kAna, QStringLiteral("Yes! I'll bring the brushes."), 2));
         deliver(s, QStringLiteral("901"), list);
       },
       {}},
      {"group-members",
       1280,
       {},
       [](KivoraState& s) {
         // Index 1 is the group 902, whose members come from the recipients set in fill().
         openDm(s, 1);
         QList<Message> list;
         list << Message(message(8101, "902", kMarina, QStringLiteral("Marina renamed the group to Weekend plans."), 0,
                                 {{"type", "system"}, {"system_event", {{"kind", "group_rename"}}}}));
         list << Message(message(8102, "902", kTomas, QStringLiteral("Who's driving?"), 3));
         deliver(s, QStringLiteral("902"), list);
       },
       {}},
  };
  auto mediaScene = [](KivoraState& s) {
    openGuildChannel(s, kChannel);
    deliver(s, QString::fromLatin1(kChannel), mediaHistory());
  };
  auto previewScene = [](KivoraState& s) {
    openGuildChannel(s, kChannel);
    deliver(s, QString::fromLatin1(kChannel), previewHistory());
  };
  // The document scenes read their content from the seed folder through previewOf. serveMedia is
  // there for the pictures in the conversation behind the dialog.
  const QList<Scene> media = {
      {"attachments", 1280, {}, mediaScene, {}, serveMedia},
      {"link-previews", 1280, {}, previewScene, {}, servePreviews},
      {"preview-pdf", 1280, {}, mediaScene, previewOf("pdf", "notes.pdf", "notes.pdf"), serveMedia},
      {"preview-zip", 1280, {}, mediaScene, previewOf("zip", "photos.zip", "photos.zip"), serveMedia},
      {"preview-xlsx", 1280, {}, mediaScene, previewOf("xlsx", "supplies.xlsx", "supplies.xlsx"), serveMedia},
      {"preview-glb", 1280, {}, mediaScene, previewOf("glb", "pyramid.glb", "pyramid.glb"), serveMedia},
  };
  const auto withHistoryHere = [](KivoraState& s) {
    openGuildChannel(s, kChannel);
    deliver(s, QString::fromLatin1(kChannel), history());
  };
  // These scenes are pictured at both widths, so their callbacks work from the page's size or
  // check for a narrow window instead of assuming 1280.
  const QList<Scene> conversation = {
      {"inbox", 1280, {}, withHistoryHere, showInbox},
      {"thread-pane",
       1280,
       {},
       [](KivoraState& s) {
         openGuildChannel(s, kChannel);
         deliver(s, QString::fromLatin1(kChannel), historyWithThread());
         // Set after the messages are delivered, so the root is already in the channel when the
         // thread opens under it.
         s.community().setActiveThread(threadOf(s));
       },
       [](ChatPage& page, ChatDeps& deps) {
         // A narrow window shows the thread as a page of its own.
         if (desktopPopovers(&page)) return;
         // Null when no thread is open, in which case the page is pictured as it stands.
         if (ThreadConversation* open = deps.community.activeThread()) {
           // The window is the parent rather than the chat page, so the thread can lie over all of
           // it.
           auto* p = new ThreadPage(deps, open->root, page.window());
           p->show();
           p->raise();
         }
       }},
      {"attention", 1280, attentionRecord(), withHistoryHere, {}, {}, attentionShown},
      {"announcement-editor",
       1280,
       attentionRecord(),
       withHistoryHere,
       [](ChatPage& page, ChatDeps& deps) {
         // The rectangle the editor is placed against, measured from the bottom right corner. At
         // 1280 by 800 it starts at (1160, 710), and at 390 wide at (270, 710).
         const QRectF anchor(page.width() - 120, page.height() - 90, 40, 40);
         detach(showAnnouncementEditor(&page, deps, anchor), "announcement editor");
       },
       {},
       attentionShown},
      {"group-menu",
       1280,
       {},
       [](KivoraState& s) {
         // Replaces the two conversations from fill(), so the group is now at index 0. This
         // version of it makes the signed-in user an admin and has an icon.
         s.community().setDms({Json{{"id", "902"},
                                    {"type", "group_dm"},
                                    {"name", "Weekend plans"},
                                    {"group_admin", true},
                                    {"icon_url", "/api/v1/files/901"},
                                    {"recipients", Json::array({kMarina, kTomas})}}});
         openDm(s, 0);
         deliver(s, QStringLiteral("902"),
                 {Message(message(8102, "902", kTomas, QStringLiteral("Who's driving?"), 3))});
       },
       [](ChatPage& page, ChatDeps& deps) {
         const std::optional<Channel> group = deps.navigation.channel();
         if (!group) return;
         auto* settings = new ChatGroupSettings(deps, *group, &page);
         // The width is needed to align the button to the right, so it is sized first. It then
         // sits 16 pixels from the right edge and 8 from the top.
         settings->adjustSize();
         settings->move(page.width() - settings->width() - 16, 8);
         settings->show();
         detach(settings->openSettings(), "group settings");
       }},
      {"invite-banner",
       1280,
       {},
       [withHistoryHere](KivoraState& s) {
         withHistoryHere(s);
         // Waits until the link is handled, so the invitation is in the state before the page and
         // its banner are built. QString(43, 'G') is a code of 43 equal letters.
         QCoro::waitFor(
             s.navigation().handleLink(QStringLiteral("kivora://group-invite/") + QString(43, QLatin1Char('G'))));
       },
       [](ChatPage& page, ChatDeps& deps) {
         auto* banner = new ChatGroupInviteBanner(deps, &page);
         // Placed by hand across the top, as tall as its own hint asks, and raised above the
         // conversation.
         banner->setGeometry(0, 0, page.width(), banner->sizeHint().height());
         banner->raise();
       }},
      {"library-message",
       1280,
       {},
       [](KivoraState& s) {
         openGuildChannel(s, kChannel);
         deliver(s, QString::fromLatin1(kChannel), libraryHistory());
       },
       {},
       serveMedia},
  };
  // Shares the callbacks of the wide scenes and changes only the width, so both sizes show the
  // same content.
  QList<Scene> narrow = {
      {"history", 390, {}, scenes[0].prepare, {}},
      {"actions", 390, {}, scenes[4].prepare, scenes[4].open},
  };
  // The composer under a conversation with a few messages.
  const auto withHistory = [](KivoraState& s) {
    openGuildChannel(s, kChannel);
    deliver(s, QString::fromLatin1(kChannel), history());
  };
  // A send that fails (the service of the screens answers nothing), with
  // the attachments the draft carried.
  const auto failedSend = [](ChatPage& page, ChatDeps&, Json attachments) {
    Composer* c = page.conversation()->composerColumn();
    // The draft is handed over in finished form, so the composer's field is never typed into.
    // `_attachments` holds the full records for display, beside the ids that are sent.
    Json draft = {{"content", "See the sketches from Saturday"},
                  {"reply_to", nullptr},
                  {"attachment_ids", Json::array()},
                  {"_attachments", attachments},
                  {"nonce", "1-1"}};
    // Derives the ids from the records so the two lists cannot disagree: sketch-1.png and
    // palette.pdf give ["901", "902"], and no attachments give an empty list.
    for (const Json& a : attachments) draft["attachment_ids"].push_back(a["id"]);
    // The call returns before the send has failed. Scenes that need the failed state have to
    // process events first.
    detach(c->submitDraft(draft), "failed send");
  };
  const QList<Scene> composerScenes = {
      {"idle", 0, {}, withHistory, {}},
      {"reply",
       0,
       {},
       withHistory,
       [](ChatPage& page, ChatDeps&) {
         ChatConversation* c = page.conversation();
         // The history is rebuilt to find the message, which works because its ids are the same
         // each time.
         for (const Message& m : history())
           if (m.id() == QLatin1String("5006")) c->setReplyTo(m);
       }},
      {"completions",
       0,
       {},
       withHistory,
       [](ChatPage& page, ChatDeps&) { page.conversation()->composer()->setText(QStringLiteral("Lovely :")); }},
      {"failed",
       0,
       {},
       withHistory,
       [failedSend](ChatPage& page, ChatDeps& deps) { failedSend(page, deps, Json::array()); }},
      {"chips",
       0,
       {},
       withHistory,
       [failedSend](ChatPage& page, ChatDeps& deps) {
         failedSend(page, deps,
                    Json::array(
                        {{{"id", "901"}, {"filename", "sketch-1.png"}}, {{"id", "902"}, {"filename", "palette.pdf"}}}));
         // Gives the refused connection time to come back, up to 400 ms, because the failed draft
         // does not exist before that.
         for (int i = 0; i < 40; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
         Composer* c = page.conversation()->composerColumn();
         // Clicked only when there is a failed draft and the icon accepts clicks. If the refusal
         // is late, the picture shows the composer without the restored chips.
         if (c->failedDraft() && c->editIcon()->isEnabled()) c->editIcon()->click();
       }},
      {"attach-menu",
       0,
       {},
       withHistory,
       [](ChatPage& page, ChatDeps&) { page.conversation()->composerColumn()->openAttachmentMenu(); }},
      {"poll-editor",
       0,
       {},
       withHistory,
       [](ChatPage& page, ChatDeps&) {
         Composer* c = page.conversation()->composerColumn();
         detach(c->openPollEditor(false), "poll editor");
         // The dialog is built while events are processed, so the search below would find nothing
         // right after the call.
         for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
         if (auto* editor = page.window()->findChild<PollEditor*>()) {
           // Both initial options are used by index, so the editor has to start with at least two.
           // The added third stays empty and shows how an unfilled option looks.
           editor->question()->setText(QStringLiteral("Where do we sketch on Saturday?"));
           editor->options()[0]->setText(QStringLiteral("The harbour"));
           editor->options()[1]->setText(QStringLiteral("The old market"));
           editor->addOption();
           editor->revealEmoji(0);
         }
       }},
      {"poll-card",
       0,
       {},
       [](KivoraState& s) {
         openGuildChannel(s, kChannel);
         QList<Message> list = history();
         // Counted from the state's own clock and not from at(), so the poll is still open, with
         // five hours left, wherever the fake clock starts.
         const QString soon = s.clock().now().toUTC().addSecs(qint64(5) * 3600).toString(Qt::ISODate);
         // The counts add up: 1 + 3 + 1 votes are the 5 voters. `me` holds option indexes, so the
         // signed-in user has chosen "Harbour blues".
         list << Message(
             message(5101, kChannel, kMarina, QString(), 30,
                     {{"type", "poll"},
                      {"poll",
                       {{"question", "Which palette for the mural?"},
                        {"anonymous", false},
                        {"expires_at", soon.toStdString()},
                        {"total_voters", 5},
                        {"me", {1}},
                        {"options", Json::array({{{"idx", 0}, {"votes", 1}, {"text", "Dusk"}, {"emoji", "🌆"}},
                                                 {{"idx", 1}, {"votes", 3}, {"text", "Harbour blues"}},
                                                 {{"idx", 2}, {"votes", 1}, {"text", "Forest"}}})}}}}));
         // The closed counterpart: a decision with a single vote, so one option has all of it and
         // the other none, the two ends of the result bar.
         list << Message(message(5102, kChannel, kTomas, QString(), 32,
                                 {{"type", "poll"},
                                  {"poll",
                                   {{"question", "Move the meetup to Sunday?"},
                                    {"is_decision", true},
                                    {"closed", true},
                                    {"total_voters", 1},
                                    {"options", Json::array({{{"idx", 0}, {"votes", 1}, {"text", "Yes"}},
                                                             {{"idx", 1}, {"votes", 0}, {"text", "No"}}})}}}}));
         deliver(s, QString::fromLatin1(kChannel), list);
       },
       {}},
      {"recording",
       0,
       {},
       withHistory,
       [](ChatPage& page, ChatDeps&) {
         // Swaps in a fake microphone before the button is pressed, so no audio device is needed.
         // The factory is set for the program and not for this page, so it stays in place for
         // later scenes.
         setVoiceNoteRecorders([]() -> std::unique_ptr<VoiceNoteRecorder> {
           return std::make_unique<WavVoiceNoteRecorder>(std::make_unique<FakeMicrophoneRecorder>());
         });
         Composer* c = page.conversation()->composerColumn();
         c->recordPressed();
         c->recordReleased(true);
       }},
      {"library-emoji",
       0,
       {},
       withHistory,
       [](ChatPage& page, ChatDeps&) {
         Composer* c = page.conversation()->composerColumn();
         detach(c->openLibrary(QStringLiteral("emojis")), "library");
       },
       {}},
      {"library",
       0,
       {},
       withHistory,
       [](ChatPage& page, ChatDeps&) {
         Composer* c = page.conversation()->composerColumn();
         detach(c->openLibrary(QStringLiteral("gifs")), "library");
       },
       [](CannedService& c) {
         // One picture is painted and served under four names. The loop gives the ids g1 to g4,
         // and each id appears in both the item's address and the served path, so the two stay
         // matched.
         const QByteArray png = paintedPng(QSize(200, 150), QColor(0x2B, 0x5C, 0xFF), QColor(0xFF, 0x7A, 0x59));
         Json items = Json::array();
         const char* names[] = {"cat waves", "dog spins", "party popper", "thumbs up"};
         for (int i = 0; i < 4; ++i) {
           const std::string id = "g" + std::to_string(i + 1);
           // `favorite` is true only for i == 1, which is g2, "dog spins", so marked and unmarked
           // items stand side by side.
           items.push_back(Json{{"id", id},
                                {"kind", "gif"},
                                {"name", names[i]},
                                {"url", "/api/v1/media-lib/media/" + id + ".png"},
                                {"favorite", i == 1}});
           c.file(QByteArray("/api/v1/media-lib/media/") + QByteArray::fromStdString(id) + ".png", "image/png", png);
         }
         // Only the fourth item carries a credit line. It has to be added before the list is
         // written into the answer below.
         items[3]["attribution"] = "Via an outside GIF provider";
         c.file("/api/v1/media-lib/gifs", "application/json",
                QByteArray::fromStdString(
                    Json{{"items", items}, {"categories", {"community", "reactions"}}, {"etag", "e1"}}.dump()));
       }},
      {"style-editor",
       0,
       {},
       withHistory,
       [](ChatPage& page, ChatDeps&) {
         // Static because the controller is given this clock and goes on living after the callback
         // returns, until the dialog is closed.
         static FakeClock styleClock;
         auto* controle = new ControleDigitando(
             [](QString, QString, std::optional<Json>) -> QCoro::Task<Json> {
               // Every request of the controller gets this same answer. The chosen item, "faisca",
               // appears among the options with the same "edicao", so the editor can match the
               // choice to its entry.
               co_return Json{
                   {"estilo",
                    {{"frase", "desenhando"},
                     {"itens", Json::array({{{"id", "faisca"}, {"edicao", "2024.05.01.1"}}})}}},
                   {"revisao", 1},
                   {"opcoes", Json::array({{{"id", "faisca"}, {"edicao", "2024.05.01.1"}, {"nomes", {{"en", "Spark"}}}},
                                           {{"id", "onda"}, {"edicao", "2024.05.01.1"}, {"nomes", {{"en", "Wave"}}}},
                                           {{"id", "lua"}, {"edicao", "2024.05.01.1"}, {"nomes", {{"en", "Moon"}}}}})}};
             },
             QStringLiteral("kivora"), styleClock);
         KDialogBuilder builder = [controle](KDialogHost& d) -> QWidget* {
           auto* editor = new EditorDigitando(controle, QStringLiteral("Ana"), QStringLiteral("en"), typingArt);
           // The editor now owns the controller, so closing the dialog frees both.
           controle->setParent(editor);
           return kDialogCard(d, typingStyleTitle(QStringLiteral("en")), false, editor, {});
         };
         detach(showKivoraDialog(std::move(builder), &page), "style editor");
       }},
      {"typing",
       0,
       {},
       [withHistory](KivoraState& s) {
         withHistory(s);
         // Two people typing at once shows the line that joins names. Their ids are those of
         // Marina and Tomás in the channel, and neither is the signed-in user.
         s.community().receiveTyping(PessoaDigitando{QStringLiteral("2"), QStringLiteral("Marina"), QString()});
         s.community().receiveTyping(PessoaDigitando{QStringLiteral("3"), QStringLiteral("Tomás"), QString()});
       },
       {}},
  };
  QList<Scene> composerList;
  for (int width : {1280, 390})
    for (Scene scene : composerScenes) {
      // `scene` is a copy made by the loop, so setting its width leaves the shared list as it is
      // for the second pass.
      scene.width = width;
      composerList.append(scene);
    }
  // Only the first list is limited at phone width, to the two scenes picked above. The
  // conversation and media scenes are added at both sizes by the loops that follow.
  QList<Scene> all = scenes;
  for (const Scene& m : conversation) {
    all << m;
    Scene n = m;
    n.width = 390;
    narrow << n;
  }
  for (const Scene& m : media) {
    all << m;
    Scene n = m;
    n.width = 390;
    narrow << n;
  }
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const char* bname = b == Brightness::dark ? "dark" : "light";
    for (const QList<Scene>* list : {&all, &narrow, &composerList}) {
      // The lists are told apart by address. The prefix keeps a composer scene from overwriting a
      // chat scene that has the same name and width.
      const char* prefix = list == &composerList ? "composer" : "chat";
      for (const Scene& scene : *list) {
        // Every picture starts from its own clock, service and state, so one scene cannot shift
        // another's time or data. Locals are destroyed in reverse order, so the state goes before
        // the service and the clock it uses.
        FakeClock clock;
        std::unique_ptr<CannedService> canned;
        // A scene that only serves files still needs a general answer, so it gets an empty JSON
        // object. A scene with neither has no service, and its requests go to a loopback port
        // where they are refused.
        if (!scene.answer.isEmpty() || scene.serve)
          canned = std::make_unique<CannedService>(200, scene.answer.isEmpty() ? QByteArray("{}") : scene.answer);
        // Files are registered before the state exists, so even its first request finds them.
        if (scene.serve) scene.serve(*canned);
        auto state = offlineState(clock, dir.filePath(QStringLiteral("prefs-chat.json")), QStringLiteral("en-US"),
                                  canned ? canned->apiBase() : QStringLiteral("http://127.0.0.1:9/api/v1"));
        QCoro::waitFor(state->initialize());
        signIn(*state);
        fill(*state);
        scene.prepare(*state);
        const KivoraTheme& theme = kivoraTheme(b, QStringLiteral("en"), false);
        // The theme applies to the whole application, so it is set again for each picture, before
        // any widget is made.
        applyKivoraTheme(app, theme, KTextScaler::application());
        QWidget window;
        KivoraStateContext context(*state);
        // The context and theme are attached to the window before the page is created inside it,
        // so its widgets can find them on their parents while they are being built.
        KivoraContext::provide(&window, &context);
        KivoraTheme::setFor(&window, &theme);
        window.setAutoFillBackground(true);
        window.resize(scene.width, 800);
        ChatDeps deps = chatDeps(*state);
        auto* page = new ChatPage(deps, false, &window);
        // The window has no layout, so the page is stretched to 1280 by 800 or 390 by 800 by hand.
        page->setGeometry(window.rect());
        window.show();
        settle(clock);
        if (scene.open) {
          scene.open(*page, deps);
          settle(clock);
          // The panels that load wait for their loopback answer.
          for (int i = 0; i < 40 && canned; ++i) {
            // Forty rounds allow up to 800 ms of real time for answers, while the fake clock moves
            // by 400 ms. Without a service there is nothing to wait for and the loop does not run.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            clock.advance(10);
          }
          settle(clock);
        } else if (canned) {
          // The same wait for a scene that does nothing to the page but still loads something,
          // such as the pictures in its messages.
          for (int i = 0; i < 40; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            clock.advance(10);
          }
          settle(clock);
        }
        // Comes after the fixed waits, so a scene that is already ready passes straight through to
        // a last settle.
        waitUntil(*page, clock, scene.ready);
        if (scene.open) {
          // A failed send settles once the loopback refusal is in.
          for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
          settle(clock);
        }
        // Gives names such as chat-1280-dark-history.png. The last call fills two places at once,
        // so text from the first is not searched for markers.
        save(window, out.filePath(QStringLiteral("%1-%2-%3-%4.png")
                                      .arg(QLatin1String(prefix))
                                      .arg(scene.width)
                                      .arg(QLatin1String(bname), QLatin1String(scene.name))));
        // An open menu is found through a program-wide pointer, so it has to be dismissed here or
        // it would carry over into the next scene.
        if (KMenuHost* host = KMenuHost::active()) host->dismiss();
        // Closed without a result, which lets the coroutine waiting on each dialog finish as if it
        // had been cancelled.
        for (KDialogHost* d : KDialogHost::openIn(&window)) d->close(std::nullopt);
        // Those coroutines and the queued deletions finish here, while the page and the state they
        // may use still exist.
        settle(clock);
        // Deleted by hand, although the window owns it, so that no widget is left watching the
        // state when it is disposed of.
        delete page;
        state->dispose();
      }
    }
  }
  // Puts back the value saved at the top, so screens rendered afterwards run with the user's own
  // setting.
  KMotion::setUserReduceMotion(reduced);
}

}  // namespace kivora
