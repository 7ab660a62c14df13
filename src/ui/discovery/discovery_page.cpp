/*
 * Shows the server directory and holds the entries it displays. A chip, Enter in the search field,
 * a retry or a scroll near the end goes through runLoad() into load(), which updates the entries,
 * the next offset and the loading and failure flags, then calls rebuild(). rebuild() derives what
 * is visible from these fields, so a change to them shows only once it has run. Each load takes a
 * new generation number, and an answer that arrives under an older number is dropped. build() has
 * to come before the first load, because load() and rebuild() use the widgets without null checks.
 */
#include "ui/discovery/discovery_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "model/discovery/discovery_rules.h"
#include "model/format_error.h"
#include "model/records/guild.h"
#include "model/records/user.h"
#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/design/k_text_size.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/destaques/destaque_slot.h"
#include "ui/discovery/discovery_chips.h"
#include "ui/discovery/discovery_grid.h"
#include "ui/discovery/discovery_guild_card.h"
#include "ui/discovery/discovery_metrics.h"
#include "ui/discovery/discovery_preview.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/perform.h"
#include "ui/layout/desktop_sections.h"

namespace kivora {

namespace {

const DiscoveryMetrics& pageMetrics = kDiscoveryMetrics;
// The preference that keeps the layout choice between runs: read in the constructor, written by
// setCompact().
const QString kDiscoveryCompactKey = QStringLiteral("discovery.compact");

// `value` is what the page stores and compares, `key` names the text on the chip. They can differ:
// the section "fans" is labelled by "fanCommunities".
struct DiscoveryChoice {
  const char* value;
  const char* key;
};

// load(), preview(), chooseSection() and rebuild() compare against the literals "live" or "mine",
// so renaming one of these values means changing it there too.
constexpr DiscoveryChoice kDiscoverySections[] = {{"all", "all"},           {"featured", "featuredServers"}, {"new", "newServers"},
                                {"fans", "fanCommunities"}, {"trending", "trendingServers"}, {"mine", "myServers"},
                                {"live", "liveNow"}};
// The chosen value lands in category_, which goes into the directory query and, in the section
// "mine", into the filter of the user's own servers.
constexpr DiscoveryChoice kDiscoveryCategories[] = {{"", "allCategories"},   {"gaming", "gaming"}, {"music", "music"},
                                  {"entertainment", "entertainment"}, {"technology", "technology"},
                                  {"study", "study"},        {"anime", "anime"},   {"community", "community"}};

// The array size is deduced, so a table can grow without a count to maintain. Values and labels
// are filled in step: the label at index i belongs to the value at index i. The page passes no
// parent for the chips; the scroll area of discoverySideways() adopts them.
template <size_t N>
DiscoveryChips* discoveryChipsOf(const DiscoveryChoice (&choices)[N], const QString& selected, const ScreenTexts& texts,
                        std::function<void(QString)> onChoose, QWidget* parent) {
  QStringList values;
  QStringList labels;
  for (const DiscoveryChoice& c : choices) {
    values << QString::fromLatin1(c.value);
    labels << texts.t(QString::fromLatin1(c.key));
  }
  return new DiscoveryChips(values, labels, selected, std::move(onChoose), parent);
}

// Gives the text key for the heading above the list, for example "fanCommunities" for "fans". An
// unknown section falls back to "all".
QString discoverySectionKey(const QString& section) {
  for (const DiscoveryChoice& c : kDiscoverySections)
    if (section == QLatin1String(c.value)) return QString::fromLatin1(c.key);
  return QStringLiteral("all");
}

// A row that scrolls discoverySideways when the chips do not fit.
QScrollArea* discoverySideways(QWidget* row, QWidget* parent) {
  auto* area = new QScrollArea(parent);
  area->setFrameShape(QFrame::NoFrame);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area->setWidgetResizable(true);
  area->viewport()->setAutoFillBackground(false);
  // setWidget() takes ownership of the row, which is why the row can be created without a parent.
  area->setWidget(row);
  // Keeps the scroll area itself out of the tab order, so it adds no keyboard stop in front of the
  // chips.
  area->setFocusPolicy(Qt::NoFocus);
  // The height is taken once from the row's size hint; a hint of 32 gives an area of 36 pixels.
  area->setFixedHeight(row->sizeHint().height() + 4);
  return area;
}

// Plain text format shows any markup in a text literally. The colour is passed as a function of
// the theme instead of a fixed value.
QLabel* discoveryLabel(QWidget* parent, bool secondary = false) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  setThemedTextColor(label, [secondary](const KivoraTheme& t) {
    return secondary ? t.colors.onSurfaceVariant : t.colors.onSurface;
  });
  return label;
}

// Takes its arguments by value: the coroutine frame then keeps its own copies while it waits, even
// when the lambda that started it is gone.
QCoro::Task<void> openOwnServer(DiscoveryDeps deps, QString id) {
  QCoro::Task<void> selecting = deps.navigation.selectGuild(std::move(id));
  co_await std::move(selecting);
}

}  // namespace

// The fixed height is the same value rebuild() uses to space the placeholder rows.
DiscoverySkeleton::DiscoverySkeleton(const QString& label, QWidget* parent) : QWidget(parent) {
  setAccessibleName(label);
  setFixedHeight(int(pageMetrics.skeletonHeight));
}

// With a block of 90 pixels the two bars start at 114 and 132. Only the block follows the width of
// the card; the bars stay 100 and 70 wide.
void DiscoverySkeleton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraSurfaces surfaces = KivoraSurfaces::of(this);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), pageMetrics.cardRadius, pageMetrics.cardRadius);
  p.fillPath(card, surfaces.container);
  // The shade is the theme's text colour at 8 percent opacity, so it changes with the theme.
  QColor shade = KivoraTheme::of(this).colors.onSurface;
  shade.setAlphaF(0.08);
  p.setPen(Qt::NoPen);
  p.setBrush(shade);
  p.drawRect(QRectF(0, 0, width(), pageMetrics.skeletonBlock));
  const double y = pageMetrics.skeletonBlock + 24;
  p.drawRoundedRect(QRectF(12, y, 100, 10), 5, 5);
  p.drawRoundedRect(QRectF(12, y + 18, 70, 10), 5, 5);
}

// active_ and compact_ are set before build(), which already runs rebuild() and colours the layout
// icons by compact_. The subscription follows build() because routeChanged() may start a load, and
// a load needs the widgets.
DiscoveryPage::DiscoveryPage(DiscoveryDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("discoveryPage"));
  active_ = deps_.navigation.page() == QLatin1String("explore");
  if (deps_.preferences) compact_ = deps_.preferences->getBool(kDiscoveryCompactKey).value_or(false);
  build();
  if (deps_.stateChanges) deps_.stateChanges(this, [this] { routeChanged(); });
  runLoad(false);
}

// The guarded pointer in load() turns null only in the base class destructors. Raising the number
// also stops a load that would resume before that.
DiscoveryPage::~DiscoveryPage() { ++generation_; }

// Creates the widgets that live as long as the page; the skeletons and the two slots come and go
// in rebuild().
void DiscoveryPage::build() {
  const ScreenTexts& texts = deps_.texts;
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);

  // Being a direct child of the page marks the box as not yet placed; placeSearch() tests for
  // exactly this.
  searchBox_ = new QWidget(this);
  auto* searchRow = new QHBoxLayout(searchBox_);
  searchRow->setContentsMargins(0, 0, 0, 0);
  search_ = new QLineEdit(searchBox_);
  search_->setObjectName(QStringLiteral("discoverySearch"));
  search_->setPlaceholderText(texts.t(QStringLiteral("search")));
  search_->setAccessibleName(texts.t(QStringLiteral("search")));
  search_->setMaxLength(pageMetrics.searchMaxLength);
  search_->setClearButtonEnabled(false);
  connect(search_, &QLineEdit::returnPressed, this, [this] { runLoad(false); });
  searchRow->addWidget(search_, 1);
  auto* searchIcon = new KIcon(lineIcon(KLineGlyph::search), QStringLiteral("search"), [this] { runLoad(false); },
                               searchBox_);
  searchRow->addWidget(searchIcon);

  // The holder has to fit the field and the icon beside it: 220 + 40 = 260 pixels.
  barSearch_ = new QWidget;
  barSearch_->setFixedWidth(int(pageMetrics.searchWidth) + 40);
  new QHBoxLayout(barSearch_);
  barSearch_->layout()->setContentsMargins(0, 0, 0, 0);
  auto* barRetry = new KIcon(lineIcon(KLineGlyph::refresh), QStringLiteral("retry"), [this] { runLoad(false); });
  auto* bar = new DesktopSectionBar(lineIcon(KLineGlyph::globe), QStringLiteral("explore"),
                                    {new DesktopTextTab(QStringLiteral("discoverTitle"), true, false, nullptr)},
                                    {barSearch_, barRetry}, this);
  bar_ = bar;
  column_->addWidget(bar_);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("discoveryScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  // The content follows the width of the viewport, the width from which rebuild() computes the
  // grid.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content_ = new QWidget;
  auto* body = new QVBoxLayout(content_);
  body->setContentsMargins(0, 0, 0, int(pageMetrics.pagePadding));
  body->setSpacing(0);

  header_ = new QWidget(content_);
  auto* head = new QVBoxLayout(header_);
  head->setContentsMargins(int(pageMetrics.pagePadding), int(pageMetrics.pagePadding), int(pageMetrics.pagePadding), 0);
  head->setSpacing(0);
  title_ = discoveryLabel(header_);
  title_->setText(texts.t(QStringLiteral("discoverTitle")));
  title_->setFont(KivoraTheme::of(this).text.titleLarge.font());
  head->addWidget(title_);
  head->addSpacing(int(pageMetrics.headerSpacing));
  headerSearch_ = new QWidget(header_);
  new QHBoxLayout(headerSearch_);
  headerSearch_->layout()->setContentsMargins(0, 0, 0, int(pageMetrics.headerSpacing));
  head->addWidget(headerSearch_);
  QLabel* hint = discoveryLabel(header_, true);
  hint->setText(texts.t(QStringLiteral("discoverHint")));
  head->addWidget(hint);
  head->addSpacing(int(pageMetrics.headerSpacing));
  sections_ = discoveryChipsOf(kDiscoverySections, section_, texts, [this](QString key) { chooseSection(key); }, nullptr);
  sections_->setObjectName(QStringLiteral("discoverySections"));
  head->addWidget(discoverySideways(sections_, header_));
  head->addSpacing(int(pageMetrics.chipSpacing));
  categories_ = discoveryChipsOf(kDiscoveryCategories, category_, texts, [this](QString value) { chooseCategory(value); }, nullptr);
  categories_->setObjectName(QStringLiteral("discoveryCategories"));
  head->addWidget(discoverySideways(categories_, header_));
  auto* labelRow = new QHBoxLayout;
  sectionLabel_ = discoveryLabel(header_);
  sectionLabel_->setFont(KivoraTheme::of(this).text.titleMedium.font());
  labelRow->addWidget(sectionLabel_, 1);
  gridIcon_ = new KIcon(fillIcon(KFillGlyph::apps), QStringLiteral("discoveryGrid"), [this] { setCompact(false); },
                        header_);
  listIcon_ = new KIcon(lineIcon(KLineGlyph::list), QStringLiteral("discoveryList"), [this] { setCompact(true); },
                        header_);
  labelRow->addWidget(gridIcon_);
  labelRow->addWidget(listIcon_);
  head->addLayout(labelRow);
  body->addWidget(header_);

  // This holder keeps the slot's place between header and list while rebuild() creates and deletes
  // the slot itself.
  slotTopHolder_ = new QWidget(content_);
  new QVBoxLayout(slotTopHolder_);
  slotTopHolder_->layout()->setContentsMargins(0, 0, 0, 0);
  body->addWidget(slotTopHolder_);

  skeletonBox_ = new QWidget(content_);
  skeletonBox_->setObjectName(QStringLiteral("discoverySkeletons"));
  body->addWidget(skeletonBox_);
  empty_ = discoveryLabel(content_, true);
  empty_->setObjectName(QStringLiteral("discoveryStatus"));
  empty_->setContentsMargins(int(pageMetrics.pagePadding), int(pageMetrics.pagePadding), int(pageMetrics.pagePadding), 0);
  body->addWidget(empty_);
  // The card actions reach the page through a guarded pointer, so a press after the page is gone
  // does nothing. Each action holds its own copy of the entry and so does not depend on guilds_,
  // which a reload empties.
  QPointer<DiscoveryPage> self(this);
  grid_ = new DiscoveryGrid(
      [self](const Json& entry, bool compact, QWidget* parent) {
        auto* card = new DiscoveryGuildCard(
            entry,
            [self, entry](QRectF anchor) {
              if (self) self->preview(entry, anchor);
            },
            compact, self ? self->deps_.texts.t : DiscoveryTexts(), parent);
        return card;
      },
      content_);
  body->addWidget(grid_);

  slotEndHolder_ = new QWidget(content_);
  new QVBoxLayout(slotEndHolder_);
  slotEndHolder_->layout()->setContentsMargins(0, 0, 0, 0);
  body->addWidget(slotEndHolder_);
  // The factory is optional and may also return null; in both cases the column simply has no
  // spotlight.
  if (deps_.spotlight) {
    spotlight_ = deps_.spotlight(content_);
    if (spotlight_) body->addWidget(spotlight_);
  }

  auto* footer = new QWidget(content_);
  auto* foot = new QVBoxLayout(footer);
  foot->setContentsMargins(int(pageMetrics.pagePadding), int(pageMetrics.pagePadding), int(pageMetrics.pagePadding), 0);
  unavailable_ = discoveryLabel(footer, true);
  unavailable_->setObjectName(QStringLiteral("discoverUnavailable"));
  unavailable_->setText(texts.t(QStringLiteral("discoverUnavailable")));
  unavailable_->setAlignment(Qt::AlignHCenter);
  foot->addWidget(unavailable_);
  // With entries on screen the retry asks for the next page again; with none it starts over. If
  // the request for offset 40 failed, nextOffset_ is still 40 and that page is asked again.
  retry_ = new KButton(QStringLiteral("retry"), [this] { runLoad(!guilds_.empty()); }, footer);
  foot->addWidget(retry_, 0, Qt::AlignHCenter);
  progress_ = new QProgressBar(footer);
  // An equal minimum and maximum of 0 puts the bar into its busy state, since the length of a
  // request is unknown.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(3);
  progress_->setAccessibleName(texts.t(QStringLiteral("loading")));
  foot->addWidget(progress_);
  loadMore_ = new KButton(QStringLiteral("loadMore"), [this] { runLoad(true); },
                          KButton::Options{std::nullopt, true}, footer);
  foot->addWidget(loadMore_, 0, Qt::AlignHCenter);
  body->addWidget(footer);
  body->addStretch(1);
  scroll_->setWidget(content_);
  column_->addWidget(scroll_, 1);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrolled(); });

  // The live view takes the place of the whole scroll area, header included, so it needs a second
  // row of section chips. chooseSection() keeps the selection of both rows in step.
  liveHolder_ = new QWidget(this);
  auto* live = new QVBoxLayout(liveHolder_);
  live->setContentsMargins(0, 0, 0, 0);
  liveSections_ = discoveryChipsOf(kDiscoverySections, QStringLiteral("live"), texts, [this](QString key) { chooseSection(key); },
                          nullptr);
  liveSections_->setObjectName(QStringLiteral("discoveryLiveSections"));
  QScrollArea* liveRow = discoverySideways(liveSections_, liveHolder_);
  liveRow->setContentsMargins(8, 8, 8, 8);
  live->addWidget(liveRow);
  if (deps_.liveDirectory) live_ = deps_.liveDirectory(liveHolder_);
  // Without a directory from the factory an empty widget fills the place, so live_ is not null
  // after build(). A name the factory has set is kept below.
  if (!live_) live_ = new QWidget(liveHolder_);
  live_->setObjectName(live_->objectName().isEmpty() ? QStringLiteral("liveDirectory") : live_->objectName());
  live->addWidget(live_, 1);
  column_->addWidget(liveHolder_, 1);
  // Comes last because the first placement calls rebuild(), which touches the widgets made above.
  placeSearch();
}

// Moves the one search box between the desktop bar and the page header. Moving it instead of
// keeping two preserves the typed text and the connections when the window crosses the limit.
void DiscoveryPage::placeSearch() {
  // The window counts, not the page: at 899 pixels the box sits in the header, at 900 in the bar.
  const bool desktop = window() && window()->width() >= 900;
  // desktop_ starts as false, so in a narrow window the first call would see no change and leave
  // the box unplaced without this test.
  const bool first = searchBox_->parentWidget() == this;
  if (desktop == desktop_ && !first) return;
  desktop_ = desktop;
  QWidget* holder = desktop_ ? barSearch_ : headerSearch_;
  searchBox_->setParent(holder);
  holder->layout()->addWidget(searchBox_);
  // setParent() hides a widget, so it has to be shown again.
  searchBox_->show();
  rebuild();
}

// Starts load() without waiting for it. A failed request comes back through failed_ and the retry
// button, not through the caller.
void DiscoveryPage::runLoad(bool more) { detach(load(more), "server directory"); }

QCoro::Task<void> DiscoveryPage::load(bool more) {
  // Loads can overlap. If load 5 still waits when a chip starts load 6, generation_ is 6 and load
  // 5 leaves without touching the list. The sections that send no request raise the number too, so
  // switching to them also drops an answer on its way.
  const qint64 generation = ++generation_;
  if (section_ == QLatin1String("live")) {
    loading_ = false;
    nextOffset_.reset();
    rebuild();
    co_return;
  }
  // The user's own servers come from the community state in one go. Clearing the offset keeps
  // scrolled() from asking for a further page.
  if (section_ == QLatin1String("mine")) {
    guilds_ = myServers();
    nextOffset_.reset();
    loading_ = false;
    failed_ = false;
    rebuild();
    co_return;
  }
  // The known offset counts only for a next page; a reload, or a next page without a known offset,
  // starts at 0.
  const qint64 offset = more && nextOffset_ ? *nextOffset_ : 0;
  // The flag and the cleared offset have to be in place before the scroll bar jumps to 0: a
  // changed value calls scrolled() at once, and that starts a next page when an offset is set and
  // nothing is loading.
  loading_ = true;
  failed_ = false;
  if (!more) {
    guilds_.clear();
    nextOffset_.reset();
    scroll_->verticalScrollBar()->setValue(0);
  }
  // Shows the waiting state before the request: skeletons for an empty list, the progress bar
  // below existing entries.
  rebuild();
  QPointer<DiscoveryPage> self(this);
  const QList<QPair<QString, QString>> query = discoveryQuery(section_, offset, search_->text(), category_);
  bool failed = false;
  Json answer;
  try {
    QCoro::Task<Json> asking = deps_.api.request(QStringLiteral("GET"),
                                                 apiPath({QStringLiteral("discovery"), QStringLiteral("guilds")}),
                                                 std::nullopt, query);
    answer = co_await std::move(asking);
  } catch (...) {
    // An error of the request ends here as a flag instead of leaving the coroutine.
    failed = true;
  }
  // The pointer is tested first because generation_ is a member of the page. Nothing is awaited
  // after this line, so the result holds to the end.
  if (!self || generation_ != generation) co_return;
  if (!failed) {
    try {
      // Appends to guilds_ in place and returns the offset of the following page; no offset means
      // that the list is complete.
      nextOffset_ = appendDirectoryPage(guilds_, answer);
    } catch (const FormatError&) {
      // The entries of the page stay; the offset stays the one just asked,
      // so "retry" asks for it again.
      failed = true;
    }
  }
  loading_ = false;
  failed_ = failed;
  rebuild();
}

// railGuilds() returns the unpinned servers first, but the pinned ones are handed on ahead of
// them. Search text and category are applied here on the client; without a signed-in user the
// viewer stays empty.
std::vector<Json> DiscoveryPage::myServers() const {
  const auto [unpinned, pinned] = deps_.community.railGuilds();
  std::vector<Json> guilds;
  for (const Guild& g : pinned) guilds.push_back(g.json());
  for (const Guild& g : unpinned) guilds.push_back(g.json());
  std::optional<QString> viewer;
  if (deps_.session.user()) viewer = deps_.session.user()->id();
  return myServerEntries(guilds, search_->text(), category_, viewer);
}

// In "mine" the server opens directly if the community state still has it. If it is no longer
// there, for example because the user has left it since the list was made, the card falls through
// to the preview.
void DiscoveryPage::preview(Json guild, QRectF anchor) {
  const QString id = stringAt(guild, "id");
  if (section_ == QLatin1String("mine")) {
    for (const Guild& g : deps_.community.guilds())
      if (g.id() == id) {
        detach(perform(this, [deps = deps_, id] { return openOwnServer(deps, id); }), "open own server");
        return;
      }
  }
  detach(openDiscoveryGuild(QPointer<QWidget>(this), deps_, std::move(guild), anchor), "server preview");
}

// Only the form of the cards changes, so the loaded entries stay and no request is sent.
void DiscoveryPage::setCompact(bool value) {
  compact_ = value;
  rebuild();
  if (deps_.preferences) deps_.preferences->setBool(kDiscoveryCompactKey, value);
}

// The category is cleared so that a filter from the old section does not narrow the new one. The
// search text stays and applies to the new section as well.
void DiscoveryPage::chooseSection(const QString& section) {
  section_ = section;
  category_.clear();
  sections_->setSelected(section_);
  liveSections_->setSelected(section_);
  categories_->setSelected(category_);
  runLoad(false);
  // The chips of the other layout take over the keyboard where they were.
  if (section_ == QLatin1String("live") && sections_->hasFocus()) liveSections_->setFocus();
  if (section_ != QLatin1String("live") && liveSections_->hasFocus()) sections_->setFocus();
}

void DiscoveryPage::chooseCategory(const QString& category) {
  category_ = category;
  categories_->setSelected(category_);
  runLoad(false);
}

// Reloads only on the step from another page to "explore" while this widget is visible. Further
// calls while the route stays "explore" find active_ already true and do nothing.
void DiscoveryPage::routeChanged() {
  const bool now = deps_.navigation.page() == QLatin1String("explore");
  if (now && !active_ && isVisible()) runLoad(false);
  active_ = now;
}

// Cards that rebuild() has hidden and marked for deletion are still children, and so still in this
// list, until the event loop deletes them.
QList<DiscoverySkeleton*> DiscoveryPage::skeletons() const { return skeletonBox_->findChildren<DiscoverySkeleton*>(); }

// isHidden() looks at the label's own state, so the answer does not depend on whether the page is
// on screen. The failure text goes before the empty text.
QString DiscoveryPage::statusText() const {
  if (!unavailable_->isHidden()) return unavailable_->text();
  if (!empty_->isHidden()) return empty_->text();
  return {};
}

// Brings the widgets in line with the fields and may run at any time after build(). For the live
// section it stops after switching the views; the directory's widgets are updated again when
// another section is chosen.
void DiscoveryPage::rebuild() {
  const ScreenTexts& texts = deps_.texts;
  const bool live = section_ == QLatin1String("live");
  liveHolder_->setVisible(live);
  scroll_->setVisible(!live);
  bar_->setVisible(!live && desktop_);
  // The desktop bar already carries the title, so the header shows it only in the narrow layout.
  title_->setVisible(!desktop_);
  headerSearch_->setVisible(!desktop_);
  if (live) return;

  sectionLabel_->setText(texts.t(discoverySectionKey(section_)));
  const QColor active = KivoraTheme::of(this).colors.primary;
  gridIcon_->setColor(compact_ ? std::nullopt : std::optional<QColor>(active));
  listIcon_->setColor(compact_ ? std::optional<QColor>(active) : std::nullopt);

  // The top slot comes and goes with the entries: every reload that empties
  // the list asks for a new highlight when the first entries come back.
  if (guilds_.empty() && topSlot_) {
    // The pointer is cleared at once while the deletion waits for the event loop, so the next
    // rebuild can create a new slot without meeting the old one.
    topSlot_->deleteLater();
    topSlot_->hide();
    topSlot_ = nullptr;
  } else if (!guilds_.empty() && !topSlot_) {
    topSlot_ = new DestaqueSlot(deps_, QStringLiteral("list_top"), slotTopHolder_);
    slotTopHolder_->layout()->addWidget(topSlot_);
  }

  // Skeletons and grid use the same metrics, so placeholders and cards share their columns.
  const DiscoveryGridMetrics metrics =
      discoveryGrid(window() ? window()->width() : width(), scroll_->viewport()->width(),
                    KTextScaler::of(this).textScaleFactor());
  const bool skeleton = loading_ && guilds_.empty();
  skeletonBox_->setVisible(skeleton);
  // The placeholders are made anew each time, because a resize may have changed the number or
  // width of the columns.
  for (DiscoverySkeleton* s : skeletons()) {
    s->hide();
    s->deleteLater();
  }
  if (skeleton) {
    // Two rows and the gap between them: with a gap of 12 that is 2 * 200 + 12 = 412 pixels.
    skeletonBox_->setFixedHeight(int(2 * pageMetrics.skeletonHeight + metrics.gap));
    for (int i = 0; i < 2 * metrics.columns; ++i) {
      auto* card = new DiscoverySkeleton(texts.t(QStringLiteral("loading")), skeletonBox_);
      // With 3 columns, card 4 is in row 1, column 1. At a cell width of 250 and a gap of 12 it
      // starts at x = 16 + 262 = 278 and y = 212.
      const int row = i / metrics.columns;
      const int col = i % metrics.columns;
      card->setGeometry(QRectF(pageMetrics.pagePadding + col * (metrics.cellWidth + metrics.gap),
                               row * (pageMetrics.skeletonHeight + metrics.gap), metrics.cellWidth, pageMetrics.skeletonHeight)
                            .toRect());
      card->show();
    }
  }
  // The empty text needs a finished load without failure; otherwise it would claim an empty
  // directory during the first request.
  const bool emptyShown = !loading_ && guilds_.empty() && !failed_;
  empty_->setVisible(emptyShown);
  empty_->setText(texts.t(section_ == QLatin1String("mine") ? QStringLiteral("myServersEmpty")
                                                            : QStringLiteral("discoverEmpty")));
  grid_->setMetrics(metrics);
  // The grid gets the address of the page's vector, so rebuild() has to follow each change of the
  // entries.
  grid_->setEntries(&guilds_, compact_);
  grid_->setVisible(!guilds_.empty());

  // The end slot belongs only below a complete list. "mine" reloads without a loading state in
  // between, so the slot's name can change from "content_end" to "empty" between two rebuilds; the
  // old slot is then replaced.
  const bool atEnd = !loading_ && !failed_ && !nextOffset_;
  const QString endName = guilds_.empty() ? QStringLiteral("empty") : QStringLiteral("content_end");
  if (endSlot_ && (!atEnd || endSlot_->slotName() != endName)) {
    endSlot_->hide();
    endSlot_->deleteLater();
    endSlot_ = nullptr;
  }
  if (atEnd && !endSlot_) {
    endSlot_ = new DestaqueSlot(deps_, endName, slotEndHolder_);
    slotEndHolder_->layout()->addWidget(endSlot_);
  }

  // At most one of retry, progress bar and load-more button shows: a failure hides the other two,
  // and loading decides between them.
  unavailable_->setVisible(failed_);
  retry_->setVisible(failed_);
  progress_->setVisible(!failed_ && loading_ && !guilds_.empty());
  loadMore_->setVisible(!failed_ && !loading_ && nextOffset_.has_value());
  updateGrid();
}

// Tells the grid which part of it is in view, in the grid's own coordinates. With the grid at 300
// and a scroll value of 900 the area starts at 600; at the top of the page it starts at -300.
void DiscoveryPage::updateGrid() {
  if (!grid_->isVisible() && guilds_.empty()) return;
  // Pending layout changes are applied first, as the grid's position is read right after and would
  // otherwise be the old one.
  content_->layout()->activate();
  const int top = grid_->mapTo(content_, QPoint(0, 0)).y();
  const int value = scroll_->verticalScrollBar()->value();
  grid_->setVisibleArea(QRect(0, value - top, grid_->width(), scroll_->viewport()->height()));
}

void DiscoveryPage::scrolled() {
  updateGrid();
  QScrollBar* bar = scroll_->verticalScrollBar();
  // With content of 3000, a scroll value of 1900 and a viewport of 800, 300 pixels remain; that is
  // under 400, so the next page is asked. loading_ holds back further requests while one runs, and
  // failed_ stops the automatic paging until a retry.
  const int remaining = content_->height() - (bar->value() + scroll_->viewport()->height());
  if (remaining < pageMetrics.pagingReach && nextOffset_ && !loading_ && !failed_) runLoad(true);
}

// placeSearch() rebuilds only when the layout mode changes, but the columns depend on every width,
// so rebuild() follows in any case.
void DiscoveryPage::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  placeSearch();
  rebuild();
}

// The page may have been built before it was put into its window, so the width is read again once
// it is shown.
void DiscoveryPage::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  placeSearch();
  rebuild();
}

}  // namespace kivora
