// Renders every control family of the design system in both brightnesses,
// in the desktop and the phone variant, to PNG files for a person to look
// at: kivora-screens <output folder>.
#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdio>
#include <stdexcept>
#include "learning_screens.h"
#include "news_screens.h"
#include "missions_screens.h"
#include "ecosystem_screens.h"
#include "model/async/clock.h"
#include "model/async/value_signal.h"
#include "ui/brand/brand.h"
#include "ui/brand/kivora_mascot.h"
#include "ui/brand/vinheta_da_casa.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_fonts.h"
#include "ui/design/kivora_style.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/layout/account_flow_frame.h"
#include "ui/layout/active_platforms.h"
#include "ui/layout/async_content.h"
#include "ui/layout/k_entrance.h"
#include "ui/layout/language_option.h"
#include "ui/layout/layout_controls.h"
#include "ui/layout/signal_pulse.h"
#include "chat_screens.h"
#include "demo_state.h"
#include "desktop_alert_screens.h"
#include "kit_screens.h"
#include "shell_screens.h"
#include "games_screens.h"
#include "home_page_screens.h"
#include "home_screens.h"
#include "settings_screens.h"
#include "guild_admin_screens.h"
#include "discovery_screens.h"
#include "events_screens.h"
#include "voice_screens.h"
#include "events_page_screens.h"
#include "update_screens.h"
#include "profile_card_screens.h"
#include "profile_screens.h"
#include "friends_screens.h"
#include "qr_screens.h"
#include "sign_in_screens.h"
#include "call_screens.h"

namespace kivora {
namespace {

// The colour and font are read from the parent once, while the label is built, so the theme has to
// be set on the page before its captions are made. Pages are built anew for each variant and need
// no later update.
QLabel* pageCaption(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  const KivoraTheme& theme = KivoraTheme::of(parent);
  l->setFont(theme.text.titleMedium.font());
  l->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme.colors.onSurfaceVariant)));
  return l;
}

// Fills a page that the caller has already themed and sized. The widgets belong to the page, and
// the returned pointer is the same page, not a new one. The stretch at the end takes the spare
// height, so the rows above keep their natural size.
QWidget* controlsPage(QWidget* page) {
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(24, 20, 24, 20);
  col->setSpacing(12);
  col->addWidget(pageCaption(QStringLiteral("Buttons"), page));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(new KButton(
      "save", [] {}, page));
  buttons->addWidget(new KButton(
      "invitePeople", [] {}, KButton::Options{lineIcon(KLineGlyph::invite), true}, page));
  buttons->addStretch(1);
  col->addLayout(buttons);
  auto* disabled = new QHBoxLayout;
  disabled->addWidget(new KButton(
      "search", [] {}, KButton::Options{lineIcon(KLineGlyph::search), false}, page));
  // These two get nullptr as their handler. The empty lambdas elsewhere are real handlers that do
  // nothing, so those buttons still look usable.
  disabled->addWidget(new KButton("disabled", nullptr, page));
  disabled->addWidget(new KButton("disabled", nullptr, KButton::Options{std::nullopt, true}, page));
  disabled->addStretch(1);
  col->addLayout(disabled);
  auto* icons = new QHBoxLayout;
  using L = KLineGlyph;
  for (KLineGlyph glyph :
       {L::settings, L::search, L::close, L::more, L::microphone, L::hangUp, L::notifications, L::home})
    icons->addWidget(new KIcon(
        lineIcon(glyph), "more", [] {}, page));
  icons->addWidget(new KIcon(
      lineIcon(KLineGlyph::store), "settings", [] {}, KIcon::Options{true, std::nullopt, 19}, page));
  icons->addWidget(new KIcon(lineIcon(KLineGlyph::trash), "disabled", nullptr, page));
  icons->addStretch(1);
  col->addLayout(icons);

  col->addWidget(pageCaption(QStringLiteral("Fields"), page));
  auto* fields = new QGridLayout;
  // The controllers are children of the page, so they live as long as the fields that use them and
  // need no delete of their own.
  auto* empty = new KTextController(QString(), page);
  auto* filled = new KTextController(QStringLiteral("ana@example.com"), page);
  auto* secret = new KTextController(QStringLiteral("hunter22"), page);
  auto* bad = new KTextController(QStringLiteral("x"), page);
  fields->addWidget(new KField("displayName", empty, {}, page), 0, 0);
  KField::Options withSuffix;
  withSuffix.suffix = lineIcon(KLineGlyph::search);
  fields->addWidget(new KField("email", filled, withSuffix, page), 0, 1);
  KField::Options pw;
  pw.password = true;
  fields->addWidget(new KField("password", secret, pw, page), 1, 0);
  KField::Options invalid;
  // The validator returns a message for a bad value and nullopt for a good one. The text "x" has
  // size 1, which is under 2, so this field gets the message.
  invalid.validator = [](const QString& v) -> std::optional<QString> {
    if (v.size() < 2) return QStringLiteral("Use at least 2 characters");
    return std::nullopt;
  };
  auto* badField = new KField("displayName", bad, invalid, page);
  // Nobody types into the field here, so the check is started by hand to bring out its error.
  badField->validate();
  fields->addWidget(badField, 1, 1);
  col->addLayout(fields);

  col->addWidget(pageCaption(QStringLiteral("Rows and tags"), page));
  auto* tags = new QHBoxLayout;
  tags->addWidget(new Tag(QStringLiteral("NEW"), std::nullopt, page));
  tags->addWidget(new Tag(QStringLiteral("BETA"), KivoraTheme::of(page).colors.secondary, page));
  tags->addWidget(new Tag(QStringLiteral("STAFF"), QColor(0x35, 0x42, 0x60), page));
  tags->addWidget(new Tag(QStringLiteral("LIVE"), KivoraTheme::of(page).colors.error, page));
  tags->addStretch(1);
  col->addLayout(tags);
  // Built without a parent, as are the tile's labels and icons below; each is handed to the widget
  // that contains it, ending with the Panel.
  auto* panelBody = new QWidget;
  auto* pv = new QVBoxLayout(panelBody);
  pv->setContentsMargins(0, 0, 0, 0);
  pv->addWidget(new ToggleRow(
      "compact", true, true, [](bool) {}, QStringLiteral("compactHint"), panelBody));
  pv->addWidget(new ToggleRow(
      "reduceMotion", false, false, [](bool) {}, std::nullopt, panelBody));
  // The map keeps its entries in the order written here. The value passed to the row is a key of
  // the map, so "pt" selects the second entry.
  OrderedMap<QString, QString> langs{{"en", "english"}, {"pt", "portuguese"}, {"ja", "japanese"}};
  pv->addWidget(new ChoiceRow(
      "language", "pt", langs, [](const QString&) {}, true, panelBody));
  auto* tileTitle = new QLabel(QStringLiteral("Appearance"));
  auto* tileSub = new QLabel(QStringLiteral("Theme, text size and density"));
  // The options are filled by position: leading icon, subtitle, trailing icon, tap handler and
  // then the flags. A field added in the middle of Options would shift the values after it.
  pv->addWidget(new KivoraTile(
      tileTitle,
      KivoraTile::Options{new KAdaptiveIcon(lineIcon(KLineGlyph::palette)), tileSub,
                          new KAdaptiveIcon(lineIcon(KLineGlyph::chevronRight), 18), [] {}, false, true, 0},
      panelBody));
  col->addWidget(new Panel(panelBody, 18, page));
  col->addStretch(1);
  return page;
}

// Fills the page from top to bottom with the brand marks, the mascot's moods, four avatar frames
// and an empty state. It relies on the same preparation by the caller as controlsPage.
QWidget* brandPage(QWidget* page) {
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(24, 20, 24, 20);
  col->setSpacing(14);
  col->addWidget(pageCaption(QStringLiteral("Brand"), page));
  auto* brandRow = new QHBoxLayout;
  brandRow->addWidget(new Brand(200, false, page));
  brandRow->addWidget(new Brand(40, true, page));
  brandRow->addStretch(1);
  col->addLayout(brandRow);
  auto* inner = new QLabel(QStringLiteral("Welcome back! Sign in to continue."));
  inner->setWordWrap(true);
  inner->setFont(KivoraTheme::of(page).text.titleMedium.font());
  col->addWidget(new KBrandSurface(inner, 24, 12, page));
  col->addWidget(pageCaption(QStringLiteral("Mascot"), page));
  auto* moods = new QHBoxLayout;
  for (const char* m : {"happy", "excited", "thinking", "sleeping"})
    moods->addWidget(new KivoraMascot(90, m, false, page));
  moods->addStretch(1);
  col->addLayout(moods);
  auto* frames = new QHBoxLayout;
  // Each round paints one frame into its own pixmap. Only the seed changes between the four, so
  // any difference in the picture comes from it.
  for (int seed = 0; seed < 4; ++seed) {
    auto* frame = new QLabel(page);
    QPixmap pm(64, 64);
    // A new pixmap has undefined content, so it is cleared before anything is drawn; transparency
    // lets the page's background show around the frame.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    const KColorScheme& c = KivoraTheme::of(page).colors;
    p.setBrush(KivoraTheme::of(page).surfaces->selected);
    p.setPen(Qt::NoPen);
    // The disc stands in the middle of the 64 pixel square: 12 + 40 + 12 = 64. The frame is
    // painted after it and so lies on top.
    p.drawEllipse(QRectF(12, 12, 40, 40));
    ProceduralAvatarFrame::paint(p, QRectF(0, 0, 64, 64), seed, c.primary, c.secondary);
    // Painting has to be finished before the label takes the pixmap, as the painter would
    // otherwise still be active on it.
    p.end();
    frame->setPixmap(pm);
    frames->addWidget(frame);
  }
  frames->addStretch(1);
  col->addLayout(frames);
  auto* action = new KButton("retry", [] {});
  col->addWidget(new EmptyState("emptyTitle", "emptyBody",
                                EmptyState::Options{"no-one-in-voice", "thinking", action, false}, page));
  return page;
}

// Reads the page's width to choose its columns, so the page must have its final width before this
// is called; a later resize would not rearrange the grids.
QWidget* newerControlsPage(QWidget* page) {
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(24, 20, 24, 20);
  col->setSpacing(12);
  col->addWidget(pageCaption(QStringLiteral("Languages and platforms"), page));
  auto* langs = new QGridLayout;
  int i = 0;
  for (const auto& [code, label] :
       std::initializer_list<std::pair<const char*, const char*>>{{"auto", "Automatic (system)"},
                                                                  {"en", "English"},
                                                                  {"pt", "Português (Brasil)"},
                                                                  {"ja", "日本語"},
                                                                  {"es", "Español"},
                                                                  {"zh-Hans", "简体中文"},
                                                                  {"vi", "Tiếng Việt"},
                                                                  {"tl", "Tagalog"},
                                                                  {"ko", "한국어"}}) {
    const int columns = page->width() < 600 ? 2 : 3;
    // Nine entries make three rows of three on a wide page and five rows of two under 600 pixels.
    // Entry 4, for example, lands in row 1, column 1 with three columns and in row 2, column 0
    // with two. The labels hold non-Latin text and are read as UTF-8, while the codes are plain
    // ASCII.
    langs->addWidget(new LanguageOption(QString::fromLatin1(code), QString::fromUtf8(label), page), i / columns,
                     i % columns);
    ++i;
  }
  col->addLayout(langs);
  auto* presence = new QHBoxLayout;
  auto* who = new QLabel(QStringLiteral("Ana is active on"), page);
  who->setFont(KivoraTheme::of(page).text.bodyMedium.font());
  presence->addWidget(who);
  presence->addWidget(new ActivePlatforms(QStringLiteral("ana"), page));
  presence->addStretch(1);
  col->addLayout(presence);

  col->addWidget(pageCaption(QStringLiteral("Loading, failure and empty"), page));
  auto* loads = new QGridLayout;
  // This load sleeps for 1000000 on the context's clock, while the page builder in main() advances
  // its clock by only 1000 before the picture, so it is still pending when the page is grabbed.
  auto* pending = new AsyncContent<Json>(
      []() -> QCoro::Task<Json> {
        co_await KivoraContext(nullptr).clock().sleep(1000000);
        co_return Json();
      },
      [](QWidget*, const Json&) { return new QLabel; }, false, page);
  auto* failed = new AsyncContent<Json>(
      []() -> QCoro::Task<Json> {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
        // exception is therefore kept in the task and comes out where the task is awaited; in a
        // plain function it would escape from the call itself.
        throw std::runtime_error("offline");
        co_return Json();
      },
      [](QWidget*, const Json&) { return new QLabel; }, false, page);
  // This load succeeds with an array that has no entries. It is also the only one of the three
  // that passes true for the flag before the parent.
  auto* empty = new AsyncContent<Json>([]() -> QCoro::Task<Json> { co_return Json::array(); },
                                       [](QWidget*, const Json&) { return new QLabel; }, true, page);
  int cell = 0;
  const int perRow = page->width() < 600 ? 1 : 3;
  for (QWidget* w : {static_cast<QWidget*>(pending), static_cast<QWidget*>(failed), static_cast<QWidget*>(empty)}) {
    loads->addWidget(new Panel(w, 8, page), cell / perRow, cell % perRow);
    ++cell;
  }
  // Equal stretch gives the three panels the same width whatever their content asks for.
  for (int c = 0; c < perRow; ++c) loads->setColumnStretch(c, 1);
  col->addLayout(loads);

  col->addWidget(pageCaption(QStringLiteral("Entrance and pulse (at rest)"), page));
  auto* motion = new QHBoxLayout;
  motion->addWidget(new KEntrance(new Tag(QStringLiteral("ENTERED"), std::nullopt), page));
  motion->addWidget(new SignalPulse(new Tag(QStringLiteral("LIVE"), KivoraTheme::of(page).colors.error), true, page));
  motion->addStretch(1);
  col->addLayout(motion);

  col->addWidget(pageCaption(QStringLiteral("Account flow frame"), page));
  auto* flowBody = new QWidget;
  auto* fv = new QVBoxLayout(flowBody);
  fv->setContentsMargins(0, 0, 0, 0);
  fv->addWidget(new KField("birthDate", new KTextController(QString(), flowBody), {}, flowBody));
  auto* flowButtons = new QHBoxLayout;
  flowButtons->addWidget(new KButton(
      "cancel", [] {}, KButton::Options{std::nullopt, true}, flowBody));
  flowButtons->addWidget(new KButton(
      "continue", [] {}, flowBody));
  flowButtons->addStretch(1);
  fv->addLayout(flowButtons);
  auto* flow = new AccountFlowFrame("ageVerifyTitle", {flowBody}, page);
  flow->setMinimumHeight(260);
  col->addWidget(flow);
  col->addStretch(1);
  return page;
}

// Every glyph of both fonts by its generated name, drawn from the font as
// named, without the call-glyph or fill swap.
template <typename Glyph, size_t N>
void addGlyphs(QGridLayout* grid, QWidget* page, int& i, const QString& family, const QColor& ink,
               const KIconGlyphName<Glyph> (&names)[N]) {
  // The counter i is shared with the caller: it comes in as the first free cell and goes out as
  // the first cell of a fresh row, so two calls can fill one grid without overlap.
  const KivoraTheme& theme = KivoraTheme::of(page);
  for (const KIconGlyphName<Glyph>& name : names) {
    // The enum's value is itself the code point of the glyph in the font.
    const uint cp = static_cast<uint>(name.glyph);
    auto* cell = new QWidget(page);
    auto* v = new QVBoxLayout(cell);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* l = new QLabel(cell);
    QFont f(family);
    f.setPixelSize(24);
    l->setFont(f);
    // fromUcs4() takes 32-bit characters and makes a surrogate pair where a code point needs one,
    // which a cast to a single QChar could not do.
    const char32_t ch = cp;
    l->setText(QString::fromUcs4(&ch, 1));
    l->setAlignment(Qt::AlignCenter);
    l->setToolTip(QString::fromLatin1(name.symbol));
    l->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(ink)));
    v->addWidget(l);
    // Only the last two hex digits fit under a glyph: 0xE04B is shown as 4B. The full name is in
    // the tooltip, which a still picture does not show.
    auto* code = new QLabel(QString::number(cp, 16).toUpper().right(2), cell);
    QFont cf = theme.text.labelSmall.font();
    cf.setPixelSize(9);
    code->setFont(cf);
    code->setAlignment(Qt::AlignCenter);
    v->addWidget(code);
    // Twenty cells to a row: index 45 goes to row 2, column 5.
    grid->addWidget(cell, i / 20, i % 20);
    ++i;
  }
  // Rounds up to the next multiple of 20, so the next font starts on a new row. 45 becomes 60,
  // while 40 stays 40 and leaves no empty row.
  i = ((i + 19) / 20) * 20;
}

// Both fonts go into one grid with one running index; the line glyphs come first, and the fill
// glyphs start on the row after them.
QWidget* iconsPage(QWidget* page) {
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(16, 16, 16, 16);
  grid->setSpacing(6);
  int i = 0;
  const KivoraTheme& theme = KivoraTheme::of(page);
  addGlyphs(grid, page, i, kLineFont, theme.colors.onSurface, kLineGlyphs);
  addGlyphs(grid, page, i, kFillFont, theme.colors.primary, kFillGlyphs);
  return page;
}

// Keyboard focus on each focusable control in turn, as Tab brings it: one
// picture of the page per stop, stacked.
void renderFocus(const KivoraTheme& theme, int width, const QString& path) {
  // The window lives on the stack and owns the controls. Its theme is set before they are built
  // because they are created with the window as parent.
  QWidget window;
  KivoraTheme::setFor(&window, &theme);
  window.setAutoFillBackground(true);
  window.resize(width, 250);
  auto* col = new QVBoxLayout(&window);
  col->setContentsMargins(24, 16, 24, 16);
  col->addWidget(pageCaption(QStringLiteral("Keyboard focus"), &window));
  auto* row = new QHBoxLayout;
  auto* filled = new KButton(
      "save", [] {}, &window);
  auto* outlined = new KButton(
      "invitePeople", [] {}, KButton::Options{lineIcon(KLineGlyph::invite), true}, &window);
  row->addWidget(filled);
  row->addWidget(outlined);
  row->addStretch(1);
  col->addLayout(row);
  KivoraTile::Options tileOptions;
  tileOptions.onTap = [] {};
  tileOptions.subtitle = new QLabel(QStringLiteral("Text channel"));
  auto* tile = new KivoraTile(new QLabel(QStringLiteral("general")), tileOptions, &window);
  col->addWidget(tile);
  auto* toggle = new ToggleRow(
      "compact", true, true, [](bool) {}, std::nullopt, &window);
  col->addWidget(toggle);
  col->addStretch(1);
  window.show();
  window.activateWindow();
  // Focus goes to a window only once it is the active one.
  for (int i = 0; i < 50 && !window.isActiveWindow(); ++i) QCoreApplication::processEvents();
  // For the toggle row, the stop is the switch inside it, not the row itself.
  const QList<QWidget*> stops{filled, outlined, tile, toggle->toggle()};
  // The size is read after show(), since the layout's minimum can make the window taller than the
  // 250 asked for. At 250, the four stops make a sheet 1000 pixels high. The image starts with
  // undefined content, and the strips drawn below cover it completely.
  QImage sheet(window.size().width(), window.size().height() * stops.size(), QImage::Format_ARGB32);
  QPainter p(&sheet);
  for (qsizetype i = 0; i < stops.size(); ++i) {
    // The window gave its first control the focus as it opened, without the
    // keyboard; Tab brings it anew.
    if (stops[i]->hasFocus()) stops[i]->clearFocus();
    // Setting the focus on a widget that already has it does nothing, so without the clearing
    // above, the Tab reason would never reach the first control.
    stops[i]->setFocus(Qt::TabFocusReason);
    for (int k = 0; k < 4; ++k) QCoreApplication::processEvents();
    // Strip i starts at i times the window's height, so with a height of 250 the third stop begins
    // at 500.
    p.drawPixmap(0, static_cast<int>(i) * window.height(), window.grab());
  }
  // The painter has to release the image before it is written.
  p.end();
  if (!sheet.save(path))
    std::fprintf(stderr, "kivora-screens: cannot write %s\n", qPrintable(path));
  else
    std::printf("%s\n", qPrintable(path));
}

// Shows the widget, turns the event loop a few times so that pending layout and paint events are
// handled, and grabs it. A window that is already visible is not changed by the show(). A written
// file is named on stdout and a failed one on stderr, and the run continues after either.
void save(QWidget* w, const QString& path) {
  w->show();
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  if (!w->grab().save(path))
    std::fprintf(stderr, "kivora-screens: cannot write %s\n", qPrintable(path));
  else
    std::printf("%s\n", qPrintable(path));
}

}  // namespace
}  // namespace kivora

int main(int argc, char** argv) {
  using namespace kivora;
  // Qt picks its platform when the application object is built, so this has to come first.
  // Offscreen lets the tool run without a display; a platform set by the user is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Checked after the application is built, because QApplication removes the options it knows from
  // argc and argv. What remains at index 1 is the output folder.
  if (argc < 2) {
    std::fprintf(stderr, "usage: kivora-screens <output folder>\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QDir().mkpath(out.absolutePath());
  // Comes before the early exits below so that a run of a single family has the fonts too.
  KivoraFonts::installNow();
  // Only the call screens: KIVORA_SCREENS=call.
  if (qEnvironmentVariable("KIVORA_SCREENS") == QLatin1String("call")) {
    renderCallScreens(app, out);
    return 0;
  }
  // One family alone, for a quick look.
  if (qgetenv("KIVORA_SCREENS_ONLY") == "events") {
    renderEventsScreens(app, out);
    renderEventsPageScreens(app, out);
    return 0;
  }
  if (qgetenv("KIVORA_SCREENS_ONLY") == "news") {
    renderNewsScreens(app, out);
    renderMissionsScreens(app, out);
    renderEcosystemScreens(app, out);
    return 0;
  }
  if (qgetenv("KIVORA_SCREENS_ONLY") == "guild-admin") {
    renderGuildAdminScreens(app, out);
    return 0;
  }
  if (qgetenv("KIVORA_SCREENS_ONLY") == "home") {
    renderHomeScreens(app, out);
    renderHomePageScreens(app, out);
    return 0;
  }
  if (qgetenv("KIVORA_SCREENS_ONLY") == "voice") {
    renderVoiceScreens(app, out);
    return 0;
  }
  // Provided to the whole application, so widgets without a context of their own find it. It is
  // declared after the application and therefore destroyed before it, and its fake clock moves
  // only when advanced, which makes the pictures repeatable.
  DemoState state;
  KivoraContext::provideApplication(&state);
  struct Variant {
    const char* name;
    bool phone;
    int width;
  };
  // Two brightnesses and two variants give four rounds. Each writes eight files: four pages, the
  // focus sheet, the feedback picture and two stages of the opening, 32 in all.
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const char* bname = b == Brightness::dark ? "dark" : "light";
    for (Variant v : {Variant{"desktop", false, 1100}, Variant{"phone", true, 420}}) {
      const KivoraTheme& theme = kivoraTheme(b, QStringLiteral("en"), v.phone);
      applyKivoraTheme(app, theme, KTextScaler::application());
      // Yields a stem such as "desktop-dark-", to which the family name and extension are added.
      const QString prefix = out.filePath(QStringLiteral("%1-%2-").arg(QLatin1String(v.name), QLatin1String(bname)));
      // Builds one page on the stack, fills it, saves it and destroys it together with its
      // widgets. The order matters: the theme and width are set before fill runs, because the fill
      // functions read both.
      auto build = [&](const char* family, auto fill, int height) {
        QWidget page;
        KivoraTheme::setFor(&page, &theme);
        page.setAutoFillBackground(true);
        page.resize(v.width, height);
        fill(&page);
        // The given height is a minimum: a page of 700 whose content asks for 940 becomes 940
        // high, and one that asks for 500 stays at 700. The width stays fixed.
        page.resize(v.width, qMax(height, page.sizeHint().height()));
        page.show();
        // Entrances and pulses play to their end before the picture.
        state.fake.advance(1000);
        save(&page, prefix + QLatin1String(family) + QStringLiteral(".png"));
      };
      build("controls", controlsPage, 700);
      build("brand", brandPage, 820);
      build("icons", iconsPage, 400);
      build("newer", newerControlsPage, 900);
      renderFocus(theme, v.width, prefix + QStringLiteral("focus.png"));
      {
        // Toasts at desktop width, the snack bar in the phone layout, a
        // confirmation dialog on top.
        QWidget window;
        KivoraTheme::setFor(&window, &theme);
        window.setAutoFillBackground(true);
        window.resize(v.phone ? 420 : 1100, 560);
        window.show();
        // One message is sent twice in a row, so the picture also shows how a repeated toast is
        // treated.
        showKToast(&window, QStringLiteral("Saved"));
        showKToast(&window, QStringLiteral("Link copied"));
        showKToast(&window, QStringLiteral("Link copied"));
        showKToast(&window, QStringLiteral("You need to verify your age to join this server."),
                   QStringLiteral("Verify now"), true, [] {});
        state.fake.advance(400);
        // The task is held but not waited for: nobody answers the dialog, so waiting would never
        // end. It is declared after the window and is therefore destroyed before it.
        auto task = confirmAction(&window, QStringLiteral("deleteChannel"));
        state.fake.advance(400);
        save(&window, prefix + QStringLiteral("feedback.png"));
      }
      // The values are fractions of the animation's length. Each gets a new host and a new
      // animation, so the second picture does not continue from the first.
      for (double t : {0.2, 0.7}) {
        QWidget host;
        KivoraTheme::setFor(&host, &theme);
        host.resize(v.width, 560);
        VinhetaDaCasa::Parametros p;
        p.fundo = theme.surfaces->base;
        p.superficie = theme.surfaces->lowest;
        p.destaque = theme.colors.primary;
        p.atraso = 0;
        p.aguardarPrimeiroQuadro = false;
        auto* vinheta = new VinhetaDaCasa(p, state.fake, &host);
        vinheta->setGeometry(host.rect());
        // The animation was given this clock directly, so advancing it sets the moment shown: with
        // a total of 3000, a fraction of 0.2 moves it by 600. The file is named by percentage,
        // here opening-20.
        state.fake.advance(qRound(t * vinheta->total()));
        save(&host, prefix + QStringLiteral("opening-%1.png").arg(qRound(t * 100)));
      }
    }
  }
  // The loop above leaves the application on the light phone theme, so a family that needs another
  // one applies it itself, as renderLearningScreens does. Only renderKitScreens shares the demo
  // state; the others get just the application and the folder. The families with an early exit
  // above are listed here as well, so a full run includes them.
  renderSignInScreens(app, out);
  renderQrScreens(app, out);
  renderProfileCardScreens(app, out);
  renderProfileScreens(app, out);
  renderFriendsScreens(app, out);
  renderKitScreens(app, out, state);
  renderUpdateScreens(app, out);
  renderGamesScreens(app, out);
  renderHomeScreens(app, out);
  renderHomePageScreens(app, out);
  renderSettingsScreens(app, out);
  renderEventsScreens(app, out);
  renderEventsPageScreens(app, out);
  renderDesktopAlertScreens(app, out);
  renderChatScreens(app, out);
  renderShellScreens(app, out);
  renderCallScreens(app, out);
  renderLearningScreens(app, out);
  renderNewsScreens(app, out);
  renderMissionsScreens(app, out);
  renderEcosystemScreens(app, out);
  renderGuildAdminScreens(app, out);
  renderDiscoveryScreens(app, out);
  renderVoiceScreens(app, out);
  return 0;
}
