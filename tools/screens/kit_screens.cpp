/*
 * Lays out samples of the interface kit on five pages, avatars, badges, tooltips, a desktop menu
 * and a phone menu, and saves each in dark and light. All pages share one DemoState, whose texts
 * and pictures are filled once before the first page is built. Page functions fill a window made
 * by window(), and settle() turns the event loop and the fake clock together until decoding,
 * delays and animations are done. The tooltip and menu pages need their window shown first, since
 * they work with real positions. An open menu must last until its picture is saved and is closed
 * right after.
 */
#include "kit_screens.h"

#include "picture_steps.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>
#include "demo_state.h"
#include "model/records/user.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/avatar.h"
#include "ui/kit/context_region.h"
#include "ui/kit/desktop_menu_rows.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/k_menu_slider.h"
#include "ui/kit/k_selection_menu_button.h"
#include "ui/kit/k_tip.h"
#include "ui/kit/kivora_image.h"
#include "ui/kit/live_avatar_mark.h"
#include "ui/kit/live_badge.h"
#include "ui/kit/live_watch_button.h"
#include "ui/kit/official_badge.h"
#include "ui/kit/presence_symbol.h"
#include "ui/kit/user_avatar.h"
#include "ui/kit/verified_adult_badge.h"

namespace kivora {

namespace {

// The picture table is keyed by absolute address, while user records carry only the path; addFile
// joins the two.
const char* const kFiles = "https://api.kivora.demo/api/v1/files/";

// What a person's picture looks like from across the room: a head and
// shoulders over a two-colour ground.
QByteArray personPng(QColor top, QColor bottom, QColor figure, QSize size = QSize(160, 160)) {
  // The pixels start undefined, and the opaque ground fills them all before the figure is drawn.
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient ground(0, 0, size.width() * 0.3, size.height());
  ground.setColorAt(0, top);
  ground.setColorAt(1, bottom);
  p.fillRect(image.rect(), ground);
  p.setPen(Qt::NoPen);
  p.setBrush(figure);
  // The figure is measured by the shorter side so that a wide image does not stretch it. In the
  // 720 by 280 banner the side is 280 and the figure stands at x 360.
  const double side = qMin(size.width(), size.height());
  const double cx = size.width() / 2.0;
  // The head: at 160 by 160 its centre is (80, 64), with radii 30.4 and 33.6.
  p.drawEllipse(QPointF(cx, side * 0.40), side * 0.19, side * 0.21);
  // The shoulders are an ellipse centred just below the image, at y 163.2 for a height of 160, so
  // only its upper part, from about y 106, is seen.
  p.drawEllipse(QPointF(cx, side * 1.02), side * 0.40, side * 0.36);
  // Ending the painter completes the drawing before the image is encoded.
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A service file in the demo's picture table, under both variants.
QString addFile(DemoState& state, const QString& id, const QByteArray& bytes) {
  // The same bytes go in twice because a widget may ask for the full picture or the thumbnail. The
  // caller gets the relative path, so m1 comes back as /api/v1/files/m1, the form a user record
  // holds. Adding an id again replaces its picture.
  const QString address = QLatin1String(kFiles) + id;
  state.pictures.insert(address, bytes);
  state.pictures.insert(address + QStringLiteral("?thumbnail=true"), bytes);
  return QStringLiteral("/api/v1/files/") + id;
}

// Fills the text table for the pages. Menu actions and icon tips below carry these keys instead of
// words, so a key used there needs an entry here.
void addTexts(DemoState& state) {
  const std::pair<const char*, const char*> texts[] = {
      {"liveNow", "LIVE"},
      {"liveWatch", "Watch"},
      {"liveViewerCount", "{n} watching"},
      {"liveViewerCountOne", "{n} watching"},
      {"ageVerifiedBadge", "Verified adult"},
      {"markAsRead", "Mark as read"},
      {"muteServer", "Mute server"},
      {"notificationSettings", "Notification settings"},
      {"invitePeople", "Invite people"},
      {"leaveServer", "Leave server"},
      {"copyId", "Copy server ID"},
      {"mute15", "For 15 minutes"},
      {"mute60", "For 1 hour"},
      {"mute8h", "For 8 hours"},
      {"muteForever", "Until I turn it back on"},
      {"reply", "Reply"},
      {"copyText", "Copy text"},
      {"pinMessage", "Pin message"},
      {"deleteMessage", "Delete message"},
      {"addReaction", "Add reaction"},
      {"tipSettings", "User settings"},
      {"tipInbox", "Inbox"},
      {"tipHelp", "Help"},
      {"tipSearch", "Search"},
      {"tipHome", "Direct messages"},
      {"tipAddServer", "Add a server"},
      {"tipLong",
       "Start a voice call with everyone in this conversation; people who are offline get a ring when they "
       "come back"},
      {"tipMute", "Mute"},
      {"tipDeafen", "Deafen"},
      {"officialLabel", "Official"}};
  // Keys are plain ASCII; the words are read as UTF-8 so that they may hold accents.
  for (const auto& [key, text] : texts) state.texts.insert(QString::fromLatin1(key), QString::fromUtf8(text));
}

// Takes font and colour from the theme found through the parent, so the parent must already stand
// under a themed window. The colour is written into the style sheet once and does not follow a
// later change of theme.
QLabel* caption(const QString& text, QWidget* parent, bool small = false) {
  auto* l = new QLabel(text, parent);
  const KivoraTheme& theme = KivoraTheme::of(parent);
  l->setFont((small ? theme.text.labelSmall : theme.text.titleSmall).font());
  l->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme.colors.onSurfaceVariant)));
  return l;
}

// A view with its name under it.
QWidget* captioned(QWidget* view, const QString& text, QWidget* parent) {
  // The box takes over the view, which callers may therefore create without a parent. Bottom
  // alignment keeps the names directly under views of different heights.
  auto* box = new QWidget(parent);
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  view->setParent(box);
  col->addWidget(view, 0, Qt::AlignHCenter | Qt::AlignBottom);
  col->addWidget(caption(text, box, true), 0, Qt::AlignHCenter);
  return box;
}

// Lets the decoders, the deferred deletions and the clock's animations run
// to their end before the picture is taken.
void settle(DemoState& state, int ms = 400) {
  // The limit ms is real time, while every turn moves the fake clock by 50 ms however short the
  // turn was. Fake time thus usually runs well ahead: eight turns already make 400 ms.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // processEvents called in a bare loop like this one leaves deleteLater requests waiting, so
    // they are sent by hand. Without this, closed menus and replaced widgets would linger.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.fake.advance(50);
  }
}

// The theme is attached before anything is put inside, because caption() and the pages look it up
// from the widget they are given. The window comes back hidden; the caller decides whether to show
// it before or after filling it.
std::unique_ptr<QWidget> window(const KivoraTheme& theme, QSize size) {
  auto w = std::make_unique<QWidget>();
  KivoraTheme::setFor(w.get(), &theme);
  w->setAutoFillBackground(true);
  w->resize(size);
  return w;
}

// Relative file paths as returned by addFile, not the picture bytes.
struct People {
  QString marina, tomas, sofia, banner;
};

// Paints and registers the sample pictures and also marks the user id u-live as streaming. It must
// run before a page that shows these people.
People addPeople(DemoState& state) {
  People p;
  p.marina = addFile(state, QStringLiteral("m1"),
                     personPng(QColor(0xFF, 0x7A, 0x59), QColor(0xFF, 0xD1, 0x66), QColor(0x3A, 0x18, 0x6B)));
  p.tomas = addFile(state, QStringLiteral("t1"),
                    personPng(QColor(0x0E, 0x6B, 0x4F), QColor(0x91, 0xE3, 0xAC), QColor(0xF4, 0xF6, 0xFF)));
  p.sofia = addFile(state, QStringLiteral("s1"),
                    personPng(QColor(0x2B, 0x5C, 0xFF), QColor(0x8C, 0xE9, 0xE0), QColor(0xF4, 0xF6, 0xFF)));
  // At 720 by 280 the banner is twice the 360 by 140 at which badgesPage shows it, so it stays
  // sharp when scaled.
  p.banner =
      addFile(state, QStringLiteral("b1"),
              personPng(QColor(0x3A, 0x18, 0x6B), QColor(0x2B, 0x5C, 0xFF), QColor(0xC7, 0x7D, 0xFF), QSize(720, 280)));
  // The live avatar and the watch button in avatarsPage use this same id; change it in all three
  // places together.
  state.lives = QStringList{QStringLiteral("u-live")};
  return p;
}

// Makes the smallest user record the samples need, then lays extra over it. A key in extra wins,
// so {"age_group", "teen"} replaces the adult set here. The merge is one level deep: an object
// such as flags is replaced whole.
Json userJson(const char* id, const char* name, const QString& avatar, Json extra = Json::object()) {
  Json u = {{"id", id},
            {"username", name},
            {"display_name", name},
            {"avatar_url", avatar.toStdString()},
            {"age_group", "adult"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) u[it.key()] = it.value();
  return u;
}

// ---- avatars ------------------------------------------------------------------------

void avatarsPage(QWidget* page, const People& people) {
  // Each row is a horizontal layout that ends in a stretch, and so does the column, which packs
  // the samples to the top left instead of spreading them over the window.
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(24, 20, 24, 20);
  col->setSpacing(14);

  col->addWidget(caption(QStringLiteral("Sizes 20 to 100, with presence"), page));
  auto* sizes = new QHBoxLayout;
  sizes->setSpacing(22);
  // Bottom alignment sets avatars from 20 to 100 pixels on one line, so their sizes can be
  // compared.
  for (int size : {20, 24, 32, 40, 50, 64, 80, 100})
    sizes->addWidget(captioned(new Avatar(QStringLiteral("Marina Costa"), size,
                                          Avatar::Options{people.marina, QStringLiteral("online"), 0, std::nullopt}),
                               QStringLiteral("%1 px").arg(size), page),
                     0, Qt::AlignBottom);
  sizes->addStretch(1);
  col->addLayout(sizes);

  col->addWidget(caption(QStringLiteral("Initials and their colours"), page));
  auto* initials = new QHBoxLayout;
  initials->setSpacing(22);
  // The names are chosen for the ways initials can go wrong: stray spaces, an accented first
  // letter, an emoji and no name at all. The second text becomes the caption.
  const std::pair<const char*, const char*> names[] = {
      {"Marina Costa", "two words"},
      {"  tomás   de   souza ", "spaces"},
      {"Émile", "one word"},
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 family", "emoji family"},
      {"", "empty name"}};
  // The position in the list is also the colour index, so the five names show colours 0 to 4.
  int index = 0;
  for (const auto& [name, what] : names) {
    initials->addWidget(
        captioned(new Avatar(QString::fromUtf8(name), 50, Avatar::Options{{}, std::nullopt, index, std::nullopt}),
                  QStringLiteral("%1 · colour %2").arg(QLatin1String(what)).arg(index), page));
    ++index;
  }
  // A negative index gets a sample of its own, next to the ordinary ones, to show which colour it
  // lands on.
  initials->addWidget(
      captioned(new Avatar(QStringLiteral("Rui"), 50, Avatar::Options{{}, std::nullopt, -1, std::nullopt}),
                QStringLiteral("colour -1"), page));
  initials->addStretch(1);
  col->addLayout(initials);

  col->addWidget(caption(QStringLiteral("Statuses"), page));
  auto* statuses = new QHBoxLayout;
  statuses->setSpacing(22);
  // The avatars run through five statuses; the bare symbols after them leave out invisible.
  for (const char* status : {"online", "idle", "dnd", "offline", "invisible"})
    statuses->addWidget(captioned(new UserAvatar(User(userJson("u-s", "Sofia", people.sofia)), 64,
                                                 UserAvatar::Options{QString::fromLatin1(status), std::nullopt}),
                                  QString::fromLatin1(status), page));
  for (const char* status : {"online", "idle", "dnd", "offline"})
    statuses->addWidget(captioned(new PresenceSymbol(QString::fromLatin1(status), 26),
                                  QStringLiteral("%1 · 26").arg(QLatin1String(status)), page),
                        0, Qt::AlignBottom);
  statuses->addStretch(1);
  col->addLayout(statuses);

  col->addWidget(caption(QStringLiteral("Live, frame, loading, failed"), page));
  auto* states = new QHBoxLayout;
  states->setSpacing(26);
  // What makes this avatar live is its id, listed in state.lives by addPeople. Nothing in the
  // record itself says so.
  states->addWidget(captioned(new UserAvatar(User(userJson("u-live", "Tomás", people.tomas)), 64,
                                             UserAvatar::Options{QStringLiteral("online"), std::nullopt}),
                              QStringLiteral("live"), page));
  states->addWidget(captioned(
      new UserAvatar(User(userJson("u-frame", "Marina", people.marina, {{"decorations", {{"frame", "decor:ring"}}}})),
                     64),
      QStringLiteral("frame"), page));
  states->addWidget(captioned(
      new UserAvatar(User(userJson("u-fx", "Sofia", people.sofia,
                                   {{"decorations", {{"frame", "decor:petals"}, {"effect", "decor:sparks"}}}})),
                     64),
      QStringLiteral("frame and effect"), page));
  // This address and the next one are not among those addPeople registers. The two avatars show
  // what stands in for a picture that is still on its way and for one that cannot be had.
  states->addWidget(
      captioned(new Avatar(QStringLiteral("Ana Lima"), 64,
                           Avatar::Options{QStringLiteral("/api/v1/files/hold/a1"), std::nullopt, 2, std::nullopt}),
                QStringLiteral("loading"), page));
  states->addWidget(
      captioned(new Avatar(QStringLiteral("Bo Chen"), 64,
                           Avatar::Options{QStringLiteral("/api/v1/files/missing"), std::nullopt, 3, std::nullopt}),
                QStringLiteral("failed"), page));
  auto* liveColumn = new QVBoxLayout;
  liveColumn->setSpacing(8);
  liveColumn->addWidget(new LiveBadge(page), 0, Qt::AlignLeft);
  liveColumn->addWidget(new LiveWatchButton(QStringLiteral("u-live"), QStringLiteral("tomas"), page), 0, Qt::AlignLeft);
  // The count goes in once as a number and once as text, since liveViewerLabel takes a Json value
  // and both forms should give a proper label.
  auto* viewers =
      new QLabel(liveViewerLabel(page, Json(1)) + QStringLiteral(" · ") + liveViewerLabel(page, Json("1287")), page);
  viewers->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(KivoraTheme::of(page).colors.onSurface)));
  liveColumn->addWidget(viewers);
  states->addLayout(liveColumn);
  states->addStretch(1);
  col->addLayout(states);
  col->addStretch(1);
}

// ---- badges -------------------------------------------------------------------------

void badgesPage(QWidget* page, const People& people, DemoState& state) {
  // The window's theme must be set by now, as the names below take their font and colour from it
  // directly.
  const KivoraTheme& theme = KivoraTheme::of(page);
  const QString official = state.t(QStringLiteral("officialLabel"));
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(24, 20, 24, 20);
  col->setSpacing(14);

  col->addWidget(caption(QStringLiteral("The official seal"), page));
  auto* seals = new QHBoxLayout;
  seals->setSpacing(22);
  for (int size : {12, 16, 20, 28, 40})
    seals->addWidget(captioned(new OfficialBadge(official, size), QStringLiteral("%1 px").arg(size), page), 0,
                     Qt::AlignBottom);
  // The badge wraps the avatar it is given. This one and the next differ in the first argument,
  // which shows the wrapper with the seal and without it.
  seals->addWidget(
      captioned(new OfficialAvatarBadge(true, official,
                                        new Avatar(QStringLiteral("Kivora"), 64,
                                                   Avatar::Options{people.sofia, std::nullopt, 0, std::nullopt})),
                QStringLiteral("on an avatar"), page),
      0, Qt::AlignBottom);
  seals->addWidget(captioned(new OfficialAvatarBadge(false, official, new Avatar(QStringLiteral("Pellam"), 64)),
                             QStringLiteral("not official"), page),
                   0, Qt::AlignBottom);
  seals->addStretch(1);
  col->addLayout(seals);

  col->addWidget(caption(QStringLiteral("Names: the seal never elides"), page));
  auto* names = new QVBoxLayout;
  names->setSpacing(8);
  // The fixed width is what forces the test: the long name at 260 has to be shortened while its
  // seal stays whole, and the short names at 320 have room to spare.
  auto addName = [&](const QString& name, bool isOfficial, int width) {
    auto* n = new OfficialGuildName(name, official, isOfficial, theme.text.titleMedium, 1, page);
    n->setFixedWidth(width);
    names->addWidget(n);
  };
  addName(QStringLiteral("Kivora"), true, 320);
  addName(QStringLiteral("Kivora Creators Programme and Community Showcase"), true, 260);
  addName(QStringLiteral("Pellam Studio"), false, 320);
  col->addLayout(names);

  col->addWidget(caption(QStringLiteral("On a banner, and the verified adult shield"), page));
  auto* row = new QHBoxLayout;
  row->setSpacing(26);
  // The picture is held to a fixed box, which gives the banner badge a known area to sit on.
  KivoraImage::Options bannerOptions;
  bannerOptions.width = 360;
  bannerOptions.height = 140;
  auto* banner = new KivoraImage(people.banner, bannerOptions);
  row->addWidget(captioned(new OfficialBannerBadge(official, banner, true), QStringLiteral("official banner"), page));
  // Both users carry verified_adult, and for the badge the difference that counts is the age
  // group. The pair shows that the flag alone does not bring up the shield for a teen.
  const User adult(userJson("u-a", "Marina", people.marina, {{"flags", {{"verified_adult", true}}}}));
  const User teen(
      userJson("u-t", "Tomás", people.tomas, {{"age_group", "teen"}, {"flags", {{"verified_adult", true}}}}));
  // The pairs hold pointers to the two users above, which live until the function ends, so no
  // record is copied for the loop.
  for (const auto& [user, what] : {std::pair{&adult, "verified adult"}, std::pair{&teen, "teen: nothing"}}) {
    auto* box = new QWidget(page);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* name = new QLabel(user->name(), box);
    name->setFont(theme.text.titleMedium.font());
    name->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme.colors.onSurface)));
    line->addWidget(name);
    line->addWidget(new VerifiedAdultBadge(*user, 18, box));
    row->addWidget(captioned(box, QString::fromLatin1(what), page), 0, Qt::AlignBottom);
  }
  row->addStretch(1);
  col->addLayout(row);
  col->addStretch(1);
}

// ---- tooltips -----------------------------------------------------------------------

void tooltipsPage(QWidget* page, DemoState& state) {
  // Icons are placed by hand, without a layout, so that each tip meets a chosen edge. The window
  // is already visible by now, and Qt does not show children added later by itself, hence the
  // show().
  auto icon = [&](KLineGlyph glyph, const char* tip, QPoint at) {
    auto* i = new KIcon(
        lineIcon(glyph), QString::fromLatin1(tip), [] {}, page);
    i->move(at);
    i->show();
    return i;
  };
  // A rail down the left whose tips stand on the right, a bar along the top
  // (tips below it), one along the bottom (tips above), a long tip, and one
  // at the right edge that stays inside the window.
  auto* home = icon(KLineGlyph::home, "", QPoint(16, 120));
  // The rail's icons are made with an empty tip and get theirs from adaptiveTip instead, which
  // places it beside the icon.
  adaptiveTip(home, state.t(QStringLiteral("tipHome")));
  auto* add = icon(KLineGlyph::add, "", QPoint(16, 180));
  adaptiveTip(add, state.t(QStringLiteral("tipAddServer")));
  icon(KLineGlyph::search, "tipSearch", QPoint(420, 12));
  icon(KLineGlyph::inbox, "tipInbox", QPoint(600, 12));
  // Positions on the right and at the bottom are counted from the page's size, so x is 1052 on the
  // 1100-pixel page. The page must have its final size before this runs.
  icon(KLineGlyph::help, "tipHelp", QPoint(page->width() - 48, 12));
  icon(KLineGlyph::microphone, "tipMute", QPoint(300, page->height() - 60));
  icon(KLineGlyph::headphones, "tipDeafen", QPoint(360, page->height() - 60));
  icon(KLineGlyph::settings, "tipSettings", QPoint(page->width() - 48, page->height() - 60));
  icon(KLineGlyph::phone, "tipLong", QPoint(620, 300));
  auto* note = caption(QStringLiteral("Tips after 350 ms of rest: right of the rail, below the top bar, above the "
                                      "bottom bar, wrapped at 320, kept inside at the edges"),
                       page);
  note->move(90, 400);
  note->show();
  // Lets the icons be laid out and painted before their global positions are used below.
  settle(state, 100);
  // Sends each control an enter event directly, as no real pointer is there to hover. This way all
  // the tips stand open together in one picture, which a single pointer could not do.
  for (KTip* tip : page->findChildren<KTip*>()) {
    QWidget* control = qobject_cast<QWidget*>(tip->parent());
    // The event goes to the widget that the tip belongs to; a tip whose parent is not a widget has
    // nothing to hover and is passed over.
    if (!control) continue;
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), control->mapToGlobal(QPointF(4, 4)));
    QCoreApplication::sendEvent(control, &enter);
  }
  // Long enough for the 350 ms of rest by either clock: 500 ms pass in real time, and the fake
  // clock is beyond 350 after seven turns.
  settle(state, 500);
}

// ---- menus --------------------------------------------------------------------------

std::vector<MenuAction> serverActions() {
  // Labels are text keys, and the rows show the words from the demo's table. That is why menusPage
  // later looks for a row by its translated text and not by the key.
  std::vector<MenuAction> out;
  auto action = [](const char* key, KLineGlyph glyph) {
    MenuAction a;
    a.label = QString::fromLatin1(key);
    a.icon = lineIcon(glyph);
    a.onTap = [] {};
    return a;
  };
  out.push_back(action("markAsRead", KLineGlyph::checkAll));
  out.push_back(action("invitePeople", KLineGlyph::invite));
  MenuAction mute = action("muteServer", KLineGlyph::mute);
  // The mute row opens a submenu instead of acting, so the empty handler set by action() is taken
  // away again.
  mute.onTap = nullptr;
  // The helper is captured by copy because the submenu can be asked for after this function has
  // returned, when a reference to it would dangle.
  mute.submenu = [action] {
    return std::vector<MenuAction>{action("mute15", KLineGlyph::clock), action("mute60", KLineGlyph::clock),
                                   action("mute8h", KLineGlyph::clock), action("muteForever", KLineGlyph::mute)};
  };
  out.push_back(std::move(mute));
  out.push_back(action("notificationSettings", KLineGlyph::notifications));
  MenuAction leave = action("leaveServer", KLineGlyph::logout);
  leave.label = QStringLiteral("leaveServer");
  out.push_back(std::move(leave));
  out.push_back(action("copyId", KLineGlyph::copy));
  return out;
}

// Finds the first row under the panel whose shown label matches exactly. A missing panel or row
// gives null, so callers can pass a submenu that may not have opened and simply test the result.
KMenuItem* rowNamed(QWidget* panel, const QString& label) {
  if (!panel) return nullptr;
  for (KMenuItem* r : panel->findChildren<KMenuItem*>())
    if (r->label() == label) return r;
  return nullptr;
}

// Opens the menu, its submenu and a hovered row, and returns with all of them still showing. The
// running task is left in open, which belongs to the caller, because a local one would end with
// this function before the picture is taken.
void menusPage(QWidget* page, DemoState& state, std::unique_ptr<QCoro::Task<std::optional<std::any>>>& open) {
  const KivoraTheme& theme = KivoraTheme::of(page);
  auto* title = caption(QStringLiteral("A server's menu with its submenu open, and a selection button at rest"), page);
  title->move(24, 20);
  title->show();
  auto* opener = new KButton(
      "more", [] {}, KButton::Options{lineIcon(KLineGlyph::chevronDown), false}, page);
  opener->move(40, 64);
  opener->show();
  // The picker stays closed; its second option is marked as chosen, so the button at rest has a
  // value to show.
  auto* picker = KSelectionMenuButton::make<int>(
      QStringLiteral("Text size"),
      {KMenuOption<int>{0, QStringLiteral("Small"), false}, KMenuOption<int>{1, QStringLiteral("Normal"), true},
       KMenuOption<int>{2, QStringLiteral("Large"), false}},
      [](const int&) {}, true, lineIcon(KLineGlyph::translate), nullptr, page);
  picker->move(page->width() - 260, 64);
  picker->show();
  // The opener needs its final size before its geometry becomes the anchor.
  settle(state, 50);

  // geometry() is relative to the parent, which is the page, and the page is also what the menu is
  // opened on, so both use the same coordinates.
  const QRectF anchor(opener->geometry());
  // Called by the menu when it needs its content. Each prepend goes in front of the last, so the
  // divider is added before the checked item. From top to bottom the panel has the checked item, a
  // divider, the server actions, another divider and the slider.
  KMenuBuilder builder = [page, &theme](KMenuHost&) -> QWidget* {
    QList<QWidget*> rows = desktopMenuRows(page, serverActions());
    rows.prepend(new KMenuDivider);
    KMenuItem::Options checked;
    checked.checked = true;
    checked.onTap = [] {};
    checked.detail = QStringLiteral("Hides muted channels");
    rows.prepend(new KMenuItem(QStringLiteral("Show all channels"), checked));
    KMenuSlider::Options volume;
    volume.onChanged = [](double) {};
    rows.append(new KMenuDivider);
    rows.append(new KMenuSlider(QStringLiteral("Notification volume"), 70, 0, 100, volume));
    Q_UNUSED(theme);
    return new KMenuPanel(rows);
  };
  // Held until the picture is taken; the menu runs while it waits.
  open = std::make_unique<QCoro::Task<std::optional<std::any>>>(showAnchoredMenuAny(page, anchor, std::move(builder)));
  // The menu's host is looked up only after this, when the task has had time to put the panel on
  // screen.
  settle(state, 200);
  KMenuHost* host = KMenuHost::active();
  // With no menu open there is nothing to hover, and the page is pictured as it stands.
  if (!host) return;
  // Panel 0 is the menu itself. The enter event gives the row its hovered look, and the submenu is
  // opened by an explicit call, so the picture does not depend on a hover delay.
  if (KMenuItem* mute = rowNamed(host->panel(0), state.t(QStringLiteral("muteServer")))) {
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), mute->mapToGlobal(QPointF(4, 4)));
    QCoreApplication::sendEvent(mute, &enter);
    host->openSubmenu(0, mute);
  }
  settle(state, 300);
  // Panel 1 is the submenu just opened. Hovering its second row shows a highlight there as well;
  // if the submenu did not open, rowNamed gives null and this is skipped.
  if (KMenuItem* hour = rowNamed(host->panel(1), state.t(QStringLiteral("mute60")))) {
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), hour->mapToGlobal(QPointF(4, 4)));
    QCoreApplication::sendEvent(hour, &enter);
  }
  settle(state, 300);
}

// The narrow layout: a right click (a long press) on a message opens the
// light floating list of its actions.
void phoneMenusPage(QWidget* page, DemoState& state, const People& people) {
  const KivoraTheme& theme = KivoraTheme::of(page);
  // Avatar and text form a plain message row, which the ContextRegion below wraps to make it
  // answer a press.
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(16, 12, 16, 12);
  line->setSpacing(12);
  line->addWidget(
      new Avatar(QStringLiteral("Marina Costa"), 40, Avatar::Options{people.marina, std::nullopt, 0, std::nullopt}), 0,
      Qt::AlignTop);
  auto* text = new QLabel(QStringLiteral("Marina Costa\nThe sketches for the poster are in the shared folder."));
  text->setWordWrap(true);
  text->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme.colors.onSurface)));
  line->addWidget(text, 1);
  auto actions = [] {
    auto action = [](const char* key, KLineGlyph glyph) {
      MenuAction a;
      a.label = QString::fromLatin1(key);
      a.icon = lineIcon(glyph);
      a.onTap = [] {};
      return a;
    };
    return std::vector<MenuAction>{action("reply", KLineGlyph::chat), action("addReaction", KLineGlyph::emoji),
                                   action("copyText", KLineGlyph::copy), action("pinMessage", KLineGlyph::pin),
                                   action("deleteMessage", KLineGlyph::trash)};
  };
  auto* region = new ContextRegion(true, actions, row, page);
  // There is no layout on this page, so the row is given the full width by hand, from y 80 to 160.
  region->setGeometry(0, 80, page->width(), 80);
  region->show();
  auto* title = caption(QStringLiteral("A long press on a message"), page);
  title->move(16, 24);
  title->show();
  settle(state, 50);
  // Opens the list by a direct call instead of acting out a held press. On the 420-pixel page the
  // point is x 231, y 150.
  region->open(QPointF(page->width() * 0.55, 150));
  // The list is still open on return, and renderKitScreens closes it once the picture is saved.
  settle(state, 400);
}

}  // namespace

// Saves ten pictures, five pages in each brightness. Texts and people go into the state once,
// before the loop, and both rounds use them. Each page has a block of its own, so its window is
// destroyed before the next one is built.
void renderKitScreens(QApplication& app, const QDir& out, DemoState& state) {
  addTexts(state);
  const People people = addPeople(state);
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const char* bname = b == Brightness::dark ? "dark" : "light";
    const KivoraTheme& desktop = kivoraTheme(b, QStringLiteral("en"), false);
    // Needed in every round, since the phone page at the end of the loop leaves its own theme on
    // the application.
    applyKivoraTheme(app, desktop, KTextScaler::application());
    // Puts layout, brightness and page together: path("desktop", "menus") in the dark round gives
    // desktop-dark-menus.png.
    auto path = [&](const char* layout, const char* name) {
      return out.filePath(
          QStringLiteral("%1-%2-%3.png").arg(QLatin1String(layout), QLatin1String(bname), QLatin1String(name)));
    };
    {
      auto w = window(desktop, QSize(1100, 640));
      // This page is filled before it is shown, as its layouts place everything on their own. The
      // 600 ms that follow give the pictures time to be decoded.
      avatarsPage(w.get(), people);
      w->show();
      settle(state, 600);
      savePicture(*w, path("desktop", "avatars"));
    }
    {
      auto w = window(desktop, QSize(1100, 560));
      badgesPage(w.get(), people, state);
      w->show();
      settle(state, 600);
      savePicture(*w, path("desktop", "badges"));
    }
    {
      auto w = window(desktop, QSize(1100, 560));
      // Shown before it is filled, because the page sends hover events at global positions.
      // tooltipsPage ends with its own settling, so the picture can follow at once.
      w->show();
      tooltipsPage(w.get(), state);
      savePicture(*w, path("desktop", "tooltips"));
    }
    {
      auto w = window(desktop, QSize(1100, 640));
      w->show();
      // Declared after the window, so the menu's task is destroyed first, while the page it was
      // opened on still exists.
      std::unique_ptr<QCoro::Task<std::optional<std::any>>> open;
      menusPage(w.get(), state, open);
      savePicture(*w, path("desktop", "menus"));
      // The menu is dismissed only after saving. The settling that follows lets its task finish
      // and its widgets be deleted before the window goes.
      if (KMenuHost* host = KMenuHost::active()) host->dismiss();
      settle(state, 100);
    }
    {
      const KivoraTheme& phone = kivoraTheme(b, QStringLiteral("en"), true);
      // The application's theme has to change along with the window's, so that both sides of the
      // picture agree on the phone layout.
      applyKivoraTheme(app, phone, KTextScaler::application());
      auto w = window(phone, QSize(420, 720));
      w->show();
      phoneMenusPage(w.get(), state, people);
      savePicture(*w, path("phone", "menus"));
      // The floating list is closed through a static call, as the region itself stays inside the
      // page function. Settling then clears it away before the next round.
      ContextRegion::close();
      settle(state, 100);
    }
  }
}

}  // namespace kivora
