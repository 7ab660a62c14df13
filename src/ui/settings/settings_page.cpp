/*
 * Shows the settings as a navigation column beside the open section on wide windows, and as an
 * index or a single section on narrow ones. rebuild() throws the body away and calls one of three
 * builders, which create widgets with text keys but mostly without texts; applyQuery() then
 * decides which rows show and retranslate() writes the texts. The builders fill rows_ and groups_,
 * on which filtering, translation and arrow keys work. Choosing a row hands the section to the
 * navigation area and calls deps_.changed; the page does not swap its own panel.
 */
#include "ui/settings/settings_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QResizeEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "model/records/channel.h"
#include "model/records/user.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/design/colour_helpers.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/count_badge.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/perform.h"
#include "ui/safety/report_desk.h"
#include "ui/settings/settings_metrics.h"
#include "ui/settings/settings_sections.h"

namespace kivora {

namespace {

const SettingsMetrics& m = kSettingsMetrics;

// Resizable mode fits the content to the viewport's width, so long row titles are elided and
// nothing has to scroll sideways. setWidget() makes the scroll area the content's owner.
QScrollArea* bareScroll(QWidget* content, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  scroll->setWidget(content);
  return scroll;
}

// Holds plain pointers to widgets and layouts that belong to the host. The header is not in the
// column yet: the builder fills its row first and then adds it.
struct PhoneHeader {
  QVBoxLayout* column;
  QWidget* header;
  QHBoxLayout* row;
};

// The page's column with the phone layout's header bar on top.
PhoneHeader phoneHeader(QWidget* host) {
  auto* column = new QVBoxLayout(host);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new QWidget(host);
  header->setFixedHeight(m.phoneHeaderHeight);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(m.headerPadding, 0, m.headerPadding, 0);
  return {column, header, row};
}

}  // namespace

SettingsNavRow::SettingsNavRow(QString id, KIconData icon, bool danger, QWidget* parent)
    : QAbstractButton(parent), id_(std::move(id)), icon_(std::move(icon)), danger_(danger) {
  // Reads id_, because the parameter has been moved from. applyQuery() and select() also know the
  // row by this id.
  setObjectName(QStringLiteral("settings-section-") + id_);
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The width is 232 - 2 * 12 = 208, what the navigation column leaves inside its padding. The
// vertical policy is fixed, so the height given here, 34 or 48 on the phone, is the real one.
QSize SettingsNavRow::sizeHint() const {
  return {m.navigationWidth - 2 * m.navigationPadding, phone_ ? m.phoneRowHeight : m.rowHeight};
}

// On the phone a row leads to another view and marks no selection, so it must not toggle on a
// click. The height changes with the form, and updateGeometry() makes the layout ask for it again.
void SettingsNavRow::setPhone(bool phone) {
  phone_ = phone;
  setCheckable(!phone);
  updateGeometry();
}

void SettingsNavRow::paintEvent(QPaintEvent*) {
  const KivoraTheme& theme = KivoraTheme::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // Stays transparent for a row at rest, and the fill is then skipped. The checked colour goes
  // before hover, and isDown() covers a press without a hovering pointer.
  QColor fill = Qt::transparent;
  if (isChecked())
    fill = theme.surfaces ? theme.surfaces->selected : theme.colors.secondaryContainer;
  else if (hovered_ || isDown())
    fill = theme.surfaces ? theme.surfaces->highest : theme.hoverColor;
  if (fill.alpha() > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, m.rowRadius, m.rowRadius);
  }
  if (hasFocus()) {
    p.setPen(QPen(theme.focusColor, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), m.rowRadius, m.rowRadius);
  }
  // The danger colour wins over the checked one, so such a row looks the same in either state.
  const QColor ink = danger_        ? theme.colors.error
                     : isChecked() ? theme.colors.onSecondaryContainer
                                   : theme.colors.onSurface;
  const QRectF iconBox(m.rowPadding, (height() - m.rowIcon) / 2.0, m.rowIcon, m.rowIcon);
  KAdaptiveIcon::paint(p, iconBox, icon_, ink, this);
  p.setPen(ink);
  p.setFont(theme.text.bodyMedium.font());
  // The text starts at 10 + 18 + 10 = 38 px, after the icon and its gaps.
  const QRect textBox = rect().adjusted(m.rowPadding + m.rowIcon + m.rowGap, 0, -m.rowPadding, 0);
  // On the phone the text is elided 18 px earlier, because the chevron lies over the right end of
  // the text box.
  p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
             p.fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width() - (phone_ ? m.rowIcon : 0)));
  if (phone_) {
    const QRectF chevron(width() - m.rowPadding - m.rowIcon, (height() - m.rowIcon) / 2.0, m.rowIcon, m.rowIcon);
    KAdaptiveIcon::paint(p, chevron, lineIcon(KLineGlyph::chevronRight), theme.colors.onSurfaceVariant, this);
  }
}

// Makes Return and Enter act as a click, with the same clicked signal as the mouse. Other keys go
// to the base class; Up and Down are taken earlier by the page's event filter.
void SettingsNavRow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void SettingsNavRow::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void SettingsNavRow::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

// open_ is initialised from deps_, not from the moved parameter, so deps_ has to stay declared
// before open_ in the class.
SettingsPage::SettingsPage(SettingsPageDeps deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), open_(deps_.navigation.settingsTab()) {
  setObjectName(QStringLiteral("settingsPage"));
  setFocusPolicy(Qt::StrongFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Must be known before rebuild(), which picks the builder by it. Without a parent the width
  // counts as 900 and gives the desktop form; resizeEvent() corrects it against the real window.
  phone_ = (parent && parent->window() ? parent->window()->width() : m.desktopFrom) < m.desktopFrom;
  rebuild();
  // A change of language rewrites the texts in place, and the change signal below merely filters
  // again. Neither rebuilds, so the open panel keeps its state.
  if (deps_.texts.follow) deps_.texts.follow(this, [this] { retranslate(); });
  if (deps_.follow) deps_.follow(this, [this] { applyQuery(); });
}

// On the phone an empty section is a state of its own, the index. The desktop form needs a section
// to show, so settingsOpenSection() resolves the value there.
QString SettingsPage::openSection() const { return phone_ ? open_ : settingsOpenSection(open_); }

SettingsVisibility SettingsPage::visibility() const {
  SettingsVisibility v;
  if (deps_.learning) v.learning = deps_.learning();
  v.guardianLocked = deps_.session.guardianLocked();
  v.query = query_;
  v.t = deps_.texts.t;
  // A pointer to the page's own table: use the result at once and don't keep it beyond the page.
  v.candidates = &candidates_;
  return v;
}

// Makes the body anew for the current form. query_ and open_ live outside the body and carry over,
// but whatever the old panel's widgets held is lost.
void SettingsPage::rebuild() {
  // Read first, because search_ is cleared a few lines on.
  const bool hadSearchFocus = search_ && search_->hasFocus();
  rows_.clear();
  groups_.clear();
  search_ = nullptr;
  title_ = nullptr;
  close_ = nullptr;
  back_ = nullptr;
  panel_ = nullptr;
  // The old widgets live until control returns to the event loop, but the members above are
  // already cleared, so the steps below work on new widgets alone.
  if (body_) body_->deleteLater();
  body_ = new QWidget(this);
  layout()->addWidget(body_);
  // The builder depends on the form first; on the phone an empty open_ means the index.
  if (!phone_)
    buildDesktop(body_);
  else if (open_.isEmpty())
    buildPhoneIndex(body_);
  else
    buildPhoneSection(body_);
  applyQuery();
  retranslate();
  // Lets the user go on typing when the window crosses the width limit. A phone section has no
  // search field, so search_ may be null here.
  if (hadSearchFocus && search_) search_->setFocus(Qt::OtherFocusReason);
}

QWidget* SettingsPage::buildSearch(QWidget* parent) {
  search_ = new QLineEdit(parent);
  search_->setObjectName(QStringLiteral("settings-search"));
  search_->setClearButtonEnabled(true);
  // Puts the running query into the new field. It is set before the connection, and textEdited
  // fires on typing alone, not on setText(), so this starts no filtering.
  search_->setText(query_);
  search_->setFixedHeight(m.searchHeight);
  setThemedStyleSheet(search_, [](const KivoraTheme& t) {
    const KivoraSurfaces surfaces = KivoraSurfaces::ofTheme(t);
    const QColor fill = surfaces.field;
    return QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: %4px;"
                          " padding: 0 %5px; } QLineEdit:focus { border: 2px solid %6; }")
        .arg(fill.name(QColor::HexArgb), t.colors.onSurface.name(QColor::HexArgb),
             surfaces.line.name(QColor::HexArgb))
        .arg(m.rowRadius)
        .arg(m.rowPadding)
        .arg(t.focusColor.name(QColor::HexArgb));
  });
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
    query_ = text;
    applyQuery();
  });
  // For the Down key, which eventFilter() turns into a step into the list.
  search_->installEventFilter(this);
  return search_;
}

// Makes one navigation row for either form and registers it in rows_. id names the section and
// titleKey its text, which can differ on the phone.
SettingsNavRow* SettingsPage::addRow(QVBoxLayout* column, const QString& id, const QString& titleKey,
                                     QWidget* parent) {
  auto* nav = new SettingsNavRow(id, routeIcon(id), id == QLatin1String("logout"), parent);
  // retranslate() reads this key to write the row's text; the row has none until then.
  nav->setProperty("textKey", titleKey);
  nav->setPhone(phone_);
  if (!phone_) nav->setChecked(id == settingsOpenSection(open_));
  connect(nav, &QAbstractButton::clicked, this, [this, id] {
    // The form is read at the moment of the click. select() also manages the check marks, which
    // phone rows don't have.
    if (phone_)
      open(id);
    else
      select(id);
  });
  nav->installEventFilter(this);
  // The learning hook may wrap the row in another widget. The wrapper then takes the place in the
  // layout, and the row remembers it so that applyQuery() can hide both; a hidden row alone could
  // leave an empty wrapper behind.
  QWidget* entry = deps_.learningTarget ? deps_.learningTarget(QStringLiteral("settings:") + id, nav) : nav;
  if (entry != nav) nav->setProperty("learningEntry", QVariant::fromValue(static_cast<QObject*>(entry)));
  column->addWidget(entry);
  // Rows are added from top to bottom, and this order is the one the arrow keys follow.
  rows_ << nav;
  return nav;
}

void SettingsPage::buildDesktop(QWidget* host) {
  auto* row = new QHBoxLayout(host);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // open_ may be empty, so the section is resolved once here and used for the header and the
  // panel.
  const QString shown = settingsOpenSection(open_);

  // The navigation column.
  auto* navigation = new QWidget(host);
  navigation->setObjectName(QStringLiteral("settingsNavigation"));
  navigation->setFixedWidth(m.navigationWidth);
  navigation->setAttribute(Qt::WA_StyledBackground);
  setThemedStyleSheet(navigation, [](const KivoraTheme& t) {
    const QColor low = t.surfaces ? t.surfaces->low : t.colors.surfaceContainerLow;
    return QStringLiteral("#settingsNavigation { background: %1; }").arg(low.name(QColor::HexArgb));
  });
  auto* navColumn = new QVBoxLayout(navigation);
  navColumn->setContentsMargins(m.navigationPadding, m.navigationPadding, m.navigationPadding, 0);
  navColumn->setSpacing(m.navigationPadding);
  navColumn->addWidget(buildSearch(navigation));
  if (deps_.learningToggle)
    if (QWidget* toggle = deps_.learningToggle(navigation)) navColumn->addWidget(toggle);
  auto* list = new QWidget(navigation);
  list->setObjectName(QStringLiteral("settingsSections"));
  list->setAccessibleName(QString());
  auto* listColumn = new QVBoxLayout(list);
  listColumn->setContentsMargins(0, 0, 0, m.navigationPadding);
  listColumn->setSpacing(0);
  const std::optional<User>& user = deps_.session.user();
  const bool admin = user && user->admin();
  // Every section the query could bring back is built; the query only hides.
  SettingsVisibility unfiltered = visibility();
  unfiltered.query.clear();
  // Forces the advanced flag on, so sections that depend on it get a row as well. applyQuery()
  // then hides what the live state doesn't allow, and no rebuild is needed when the flag flips.
  unfiltered.learning.advanced = true;
  const auto allowed = [&unfiltered](const QString& id) { return settingsVisible(id, unfiltered); };
  for (const SettingsGroup& group : settingsNavigationGroups(allowed, admin)) {
    auto* heading = new QLabel(list);
    heading->setProperty("textKey", group.titleKey);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(KivoraTheme::of(this).text.labelMedium.font());
    heading->setContentsMargins(m.rowPadding, m.groupTitleTop, m.rowPadding, m.groupTitleBottom);
    setThemedTextColor(heading, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
    listColumn->addWidget(heading);
    // Guarded pointers: the loops that walk the rows skip one that has been deleted.
    QList<QPointer<SettingsNavRow>> under;
    for (const QString& id : group.sections) under << addRow(listColumn, id, id, list);
    // Keeps the heading with its rows, so applyQuery() can hide a heading when none of its rows is
    // left.
    groups_.append({heading, under});
  }
  listColumn->addStretch(1);
  // The list alone scrolls; the search field and the learning toggle stay in view above it.
  navColumn->addWidget(bareScroll(list, navigation), 1);
  row->addWidget(navigation);

  // The open section under its header.
  auto* side = new QWidget(host);
  auto* sideColumn = new QVBoxLayout(side);
  sideColumn->setContentsMargins(0, 0, 0, 0);
  sideColumn->setSpacing(0);
  auto* header = new QWidget(side);
  header->setObjectName(QStringLiteral("settingsHeader"));
  header->setFixedHeight(m.headerHeight);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(m.headerPadding, 0, m.headerPadding, 0);
  title_ = new QLabel(header);
  title_->setObjectName(QStringLiteral("settingsTitle"));
  title_->setTextFormat(Qt::PlainText);
  QFont titleFont = KivoraTheme::of(this).text.titleLarge.font();
  titleFont.setPixelSize(m.titleSize);
  titleFont.setBold(true);
  title_->setFont(titleFont);
  // The builder stores just the key. retranslate() writes the title, now and at each change of
  // language.
  titleKey_ = settingsHeaderTitleKey(shown);
  headerRow->addWidget(title_, 1);
  close_ = new KIcon(lineIcon(KLineGlyph::close), QStringLiteral("close"), [this] { close(); }, header);
  close_->setObjectName(QStringLiteral("settings-close"));
  headerRow->addWidget(close_);
  sideColumn->addWidget(header);

  // The panel takes the height left and scrolls itself where it is long.
  auto* holder = new QWidget(side);
  auto* holderRow = new QHBoxLayout(holder);
  holderRow->setContentsMargins(0, m.panelTop, 0, 0);
  panel_ = deps_.content ? deps_.content(shown, holder) : nullptr;
  // A section without content still gets an empty widget, so the lines below need no null check
  // and the layout keeps its shape.
  if (!panel_) panel_ = new QWidget(holder);
  panel_->setProperty("settingsSection", shown);
  panel_->setMaximumWidth(shown == QLatin1String("profile") ? m.profilePanelMaxWidth : m.panelMaxWidth);
  // Centred: the sides take what the panel's width leaves.
  holderRow->addStretch(1);
  // The panel's stretch of 100 against 1 on each side gives it nearly all the width until its
  // maximum. With 1000 px and a maximum of 740, the remaining 260 px go to the sides, about 130
  // each.
  holderRow->addWidget(panel_, 100);
  holderRow->addStretch(1);
  sideColumn->addWidget(holder, 1);
  row->addWidget(side, 1);
}

void SettingsPage::buildPhoneIndex(QWidget* host) {
  auto [column, header, headerRow] = phoneHeader(host);
  close_ = new KIcon(lineIcon(KLineGlyph::close), QStringLiteral("close"), [this] { close(); }, header);
  close_->setObjectName(QStringLiteral("settings-close"));
  headerRow->addWidget(close_);
  const qint64 badge = deps_.badgeCount ? deps_.badgeCount() : 0;
  // A count of zero adds no badge. The count is read while building, so a later change shows at
  // the next rebuild.
  if (badge > 0) {
    auto* count = new MentionBadge(badge, header);
    count->setObjectName(QStringLiteral("settings-badge"));
    headerRow->addWidget(count);
  }
  title_ = new QLabel(header);
  title_->setObjectName(QStringLiteral("settingsTitle"));
  QFont titleFont = KivoraTheme::of(this).text.titleLarge.font();
  titleFont.setPixelSize(m.titleSize);
  titleFont.setBold(true);
  title_->setFont(titleFont);
  titleKey_ = QStringLiteral("settings");
  headerRow->addWidget(title_, 1);
  column->addWidget(header);

  auto* list = new QWidget(host);
  auto* listColumn = new QVBoxLayout(list);
  listColumn->setContentsMargins(m.headerPadding, 0, m.headerPadding, m.headerPadding);
  listColumn->setSpacing(0);
  // The search field is part of the scrolled list here, unlike on the desktop, where it stays
  // fixed above.
  listColumn->addWidget(buildSearch(list));
  if (deps_.learningToggle)
    if (QWidget* toggle = deps_.learningToggle(list)) listColumn->addWidget(toggle);
  // A group without a title gets a 20 px gap and a null heading; applyQuery() and retranslate()
  // both check for that.
  const auto addGroup = [&](const QString& titleKey, const QList<SettingsPhoneRow>& rows) {
    QLabel* heading = nullptr;
    if (!titleKey.isEmpty()) {
      heading = new QLabel(list);
      heading->setProperty("textKey", titleKey);
      heading->setFont(KivoraTheme::of(this).text.labelMedium.font());
      heading->setContentsMargins(m.rowPadding, m.groupTitleTop, m.rowPadding, m.groupTitleBottom);
      setThemedTextColor(heading, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
      listColumn->addWidget(heading);
    } else {
      listColumn->addSpacing(m.phoneLogoutGap);
    }
    QList<QPointer<SettingsNavRow>> under;
    for (const SettingsPhoneRow& r : rows) under << addRow(listColumn, r.id, r.titleKey, list);
    groups_.append({heading, under});
  };
  for (const SettingsPhoneGroup& group : settingsPhoneGroups()) addGroup(group.titleKey, group.rows);
  const std::optional<User>& user = deps_.session.user();
  // The administration group depends on the user read now; applyQuery() can hide its row later but
  // can't add one.
  if (user && user->admin())
    addGroup(QStringLiteral("administration"), {{QStringLiteral("admin"), QStringLiteral("admin")}});
  addGroup(QString(), {{QStringLiteral("logout"), QStringLiteral("logout")}});
  listColumn->addStretch(1);
  column->addWidget(bareScroll(list, host), 1);
}

// Shows one section with a way back. It adds no rows and no search field, so rows_ and groups_
// stay empty and filtering has nothing to do.
void SettingsPage::buildPhoneSection(QWidget* host) {
  auto [column, header, headerRow] = phoneHeader(host);
  back_ = new KIcon(
      lineIcon(KLineGlyph::back), QStringLiteral("back"),
      [this] {
        // An empty section stands for the index on the phone.
        deps_.navigation.openSettings(QString());
        if (deps_.changed) deps_.changed();
      },
      header);
  back_->setObjectName(QStringLiteral("settings-back"));
  headerRow->addWidget(back_);
  title_ = new QLabel(header);
  title_->setObjectName(QStringLiteral("settingsTitle"));
  QFont titleFont = KivoraTheme::of(this).text.titleLarge.font();
  titleFont.setBold(true);
  title_->setFont(titleFont);
  // The section's id itself serves as the text key here.
  titleKey_ = open_;
  headerRow->addWidget(title_, 1);
  close_ = new KIcon(lineIcon(KLineGlyph::close), QStringLiteral("close"), [this] { close(); }, header);
  close_->setObjectName(QStringLiteral("settings-close"));
  headerRow->addWidget(close_);
  column->addWidget(header);
  // The panel takes the full width, without the maximum and the centring of the desktop form.
  panel_ = deps_.content ? deps_.content(open_, host) : nullptr;
  if (!panel_) panel_ = new QWidget(host);
  panel_->setProperty("settingsSection", open_);
  column->addWidget(panel_, 1);
}

// Matches each row against the query and the current rights, hides headings left without rows and
// then sets the tab stop again, since the row that held it may be hidden now.
void SettingsPage::applyQuery() {
  const SettingsVisibility v = visibility();
  for (const auto& [heading, rows] : std::as_const(groups_)) {
    bool any = false;
    for (const QPointer<SettingsNavRow>& nav : rows) {
      if (!nav) continue;
      // On the phone most rows are matched together with their own title key; admin and logout go
      // through the same rule as on the desktop.
      const bool shown = phone_ ? (nav->id() == QLatin1String("admin") || nav->id() == QLatin1String("logout")
                                       ? settingsVisible(nav->id(), v)
                                       : settingsPhoneMatches({nav->id(), nav->property("textKey").toString()}, v))
                                : settingsVisible(nav->id(), v);
      // Only the rows that change: a keystroke touches few of them.
      if (nav->isHidden() == shown) {
        nav->setVisible(shown);
        // The wrapper from addRow(), if there is one, follows its row.
        if (auto* entry = qobject_cast<QWidget*>(nav->property("learningEntry").value<QObject*>()))
          entry->setVisible(shown);
      }
      any = any || shown;
    }
    if (heading && heading->isHidden() == any) heading->setVisible(any);
  }
  // The visible checked row becomes the tab stop. If the query hides it, or on the phone, where no
  // row is checked, rove() takes the first visible row.
  SettingsNavRow* checked = nullptr;
  for (const QPointer<SettingsNavRow>& nav : std::as_const(rows_))
    if (nav && nav->isChecked() && !nav->isHidden()) checked = nav;
  rove(checked);
}

// Asks isHidden(), which tells whether the row itself was hidden. isVisible() would be false for
// all rows as long as the page is not on screen, and the first filtering happens before that.
QList<SettingsNavRow*> SettingsPage::visibleRows() const {
  QList<SettingsNavRow*> out;
  for (const QPointer<SettingsNavRow>& nav : rows_)
    if (nav && !nav->isHidden()) out << nav;
  return out;
}

void SettingsPage::setQuery(const QString& query) {
  query_ = query;
  // Replaces the text just when it differs, so the cursor stays put otherwise. setText() doesn't
  // fire textEdited, hence the direct call of applyQuery() after it.
  if (search_ && search_->text() != query) search_->setText(query);
  applyQuery();
}

// Keeps the list to a single tab stop: the given row takes Tab, the others take focus by click or
// from the arrow keys. With null the first visible row is chosen; with no visible row none takes
// Tab.
void SettingsPage::rove(SettingsNavRow* to) {
  const QList<SettingsNavRow*> shown = visibleRows();
  if (!to && !shown.isEmpty()) to = shown.first();
  for (const QPointer<SettingsNavRow>& nav : std::as_const(rows_))
    if (nav) nav->setFocusPolicy(nav == to ? Qt::StrongFocus : Qt::ClickFocus);
}

// Receives the keys of the search field and of each row before they do, and moves the focus with
// Up and Down. Moving the focus does not open a section; that takes a click or Enter.
bool SettingsPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // Down from the search field enters the list.
  if (watched == search_ && key->key() == Qt::Key_Down) {
    const QList<SettingsNavRow*> shown = visibleRows();
    if (!shown.isEmpty()) {
      rove(shown.first());
      shown.first()->setFocus(Qt::TabFocusReason);
    }
    // Down is consumed in the search field even when the query leaves no row.
    return true;
  }
  auto* nav = qobject_cast<SettingsNavRow*>(watched);
  if (!nav || (key->key() != Qt::Key_Up && key->key() != Qt::Key_Down)) return QWidget::eventFilter(watched, event);
  const QList<SettingsNavRow*> shown = visibleRows();
  const qsizetype at = shown.indexOf(nav);
  // Positions count visible rows alone, so hidden ones are jumped over. Up from the first row
  // gives -1 and goes to the search field; Down from the last of 5 gives 5, which moves nothing.
  const qsizetype next = at + (key->key() == Qt::Key_Down ? 1 : -1);
  if (next < 0) {
    if (search_) search_->setFocus(Qt::BacktabFocusReason);
  } else if (next < shown.size()) {
    // The tab stop moves along with the focus, so leaving the list with Tab and returning leads to
    // the same row.
    rove(shown[next]);
    shown[next]->setFocus(Qt::TabFocusReason);
  }
  return true;
}

// Writes all texts from the keys the builders left behind. Without a translator the key itself is
// shown.
void SettingsPage::retranslate() {
  const auto t = [this](const QString& key) { return deps_.texts.t ? deps_.texts.t(key) : key; };
  // The candidates are what the query is matched against, so they are collected again with the
  // texts and have to be ready before the filtering at the end.
  candidates_.clear();
  for (const QPointer<SettingsNavRow>& nav : std::as_const(rows_))
    if (nav) candidates_.insert(nav->id(), settingsCandidates(nav->id(), deps_.texts.t));
  for (const auto& [heading, rows] : std::as_const(groups_))
    if (auto* label = qobject_cast<QLabel*>(heading.data())) label->setText(t(label->property("textKey").toString()));
  for (const QPointer<SettingsNavRow>& nav : std::as_const(rows_)) {
    if (!nav) continue;
    nav->setText(t(nav->property("textKey").toString()));
    nav->setAccessibleName(nav->text());
    nav->update();
  }
  if (search_) {
    search_->setPlaceholderText(t(QStringLiteral("search")));
    search_->setAccessibleName(search_->placeholderText());
  }
  if (title_) {
    title_->setText(t(titleKey_));
    // The page is announced under the title it shows, so its accessible name changes with the
    // section.
    setAccessibleName(title_->text());
  }
  for (KIcon* icon : {close_, back_}) {
    // back_ exists in the phone section alone; close_ is made by all three builders.
    if (!icon) continue;
    icon->setToolTip(t(icon == close_ ? QStringLiteral("close") : QStringLiteral("back")));
    icon->setAccessibleName(icon->toolTip());
  }
  // A rebuild after the query changed re-applies it with the new texts.
  if (!query_.isEmpty()) applyQuery();
}

// Null when no row has this id, as in the phone section, which has no rows.
SettingsNavRow* SettingsPage::rowFor(const QString& id) const {
  for (const QPointer<SettingsNavRow>& nav : rows_)
    if (nav && nav->id() == id) return nav;
  return nullptr;
}

void SettingsPage::signOut() {
  // Does nothing when no logout action was given. perform() runs it on behalf of this page.
  if (deps_.logout) detach(perform(this, deps_.logout), "settings logout");
}

// Handles a click on a desktop row. The click has already toggled the row, so the two actions undo
// the mark, and a section sets the marks afresh.
void SettingsPage::select(const QString& id) {
  // Neither changes the open section.
  if (id == QLatin1String("logout")) {
    // The row stays as it was: it is an action, not a section.
    if (SettingsNavRow* nav = rowFor(id)) nav->setChecked(false);
    signOut();
    return;
  }
  if (id == QLatin1String("sendFeedback")) {
    if (SettingsNavRow* nav = rowFor(id)) nav->setChecked(false);
    detach(openReportDesk(this), "report desk");
    return;
  }
  // The rows are not an exclusive group. Setting each one clears the old mark and also restores
  // the mark of a checked row that was clicked again and toggled off.
  for (const QPointer<SettingsNavRow>& nav : std::as_const(rows_))
    if (nav) nav->setChecked(nav->id() == id);
  deps_.navigation.openSettings(id);
  if (deps_.changed) deps_.changed();
}

// The phone's counterpart of select(): the same actions and the same navigation, but no marks to
// keep, as phone rows are not checkable.
void SettingsPage::open(const QString& id) {
  if (id == QLatin1String("logout")) {
    signOut();
    return;
  }
  if (id == QLatin1String("sendFeedback")) {
    detach(openReportDesk(this), "report desk");
    return;
  }
  deps_.navigation.openSettings(id);
  if (deps_.changed) deps_.changed();
}

// Leaves the settings. The desktop form goes back in the history when it can; the phone form and a
// locked account go to a fixed place.
void SettingsPage::close() {
  NavigationArea& navigation = deps_.navigation;
  const bool locked = deps_.session.guardianLocked();
  if (!phone_ && !locked && navigation.canGoBack()) {
    navigation.navigateBack();
    return;
  }
  const std::optional<Channel> channel = navigation.channel();
  // The order matters: the lock comes first, then a voice channel. Without a channel the phone
  // goes to chat and the desktop to home.
  if (locked)
    navigation.open(QStringLiteral("family"));
  else if (channel && channel->voice())
    navigation.open(QStringLiteral("voice"));
  else if (channel || phone_)
    navigation.open(QStringLiteral("chat"));
  else
    navigation.open(QStringLiteral("home"));
}

// Escape arrives here when the focused child has not used the key itself, and closes the page in
// either form.
void SettingsPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// A child that already has the focus within the page keeps it; otherwise the page takes it.
void SettingsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The layout takes the focus when it shows, so Escape reaches it.
  if (!focusWidget()) setFocus(Qt::OtherFocusReason);
}

void SettingsPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The layout follows the window: a window that crosses the desktop width
  // gets the other layout.
  const bool phone = window()->width() < m.desktopFrom;
  // Rebuilds on a crossing alone: 899 px is the phone form, 900 px the desktop one. Resizing
  // within one form keeps the panel and its state.
  if (phone != phone_) {
    phone_ = phone;
    rebuild();
  }
}

}  // namespace kivora
