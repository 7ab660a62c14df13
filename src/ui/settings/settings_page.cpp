#include "ui/settings/settings_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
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
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/perform.h"
#include "ui/safety/report_desk.h"
#include "ui/settings/settings_metrics.h"
#include "ui/settings/settings_sections.h"

namespace kivora {

namespace {

const SettingsMetrics& m = kSettingsMetrics;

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

}  // namespace

SettingsNavRow::SettingsNavRow(QString id, KIconData icon, bool danger, QWidget* parent)
    : QAbstractButton(parent), id_(std::move(id)), icon_(std::move(icon)), danger_(danger) {
  setObjectName(QStringLiteral("settings-section-") + id_);
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SettingsNavRow::sizeHint() const { return {m.navigationWidth - 2 * m.navigationPadding, m.rowHeight}; }

void SettingsNavRow::paintEvent(QPaintEvent*) {
  const KivoraTheme& theme = KivoraTheme::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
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
  const QColor ink = danger_        ? theme.colors.error
                     : isChecked() ? theme.colors.onSecondaryContainer
                                   : theme.colors.onSurface;
  const QRectF iconBox(m.rowPadding, (height() - m.rowIcon) / 2.0, m.rowIcon, m.rowIcon);
  KAdaptiveIcon::paint(p, iconBox, icon_, ink, this);
  p.setPen(ink);
  p.setFont(theme.text.bodyMedium.font());
  const QRect textBox = rect().adjusted(m.rowPadding + m.rowIcon + m.rowGap, 0, -m.rowPadding, 0);
  p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
             p.fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
}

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

SettingsPage::SettingsPage(SettingsPageDeps deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), open_(settingsOpenSection(deps_.navigation.settingsTab())) {
  setObjectName(QStringLiteral("settingsPage"));
  setFocusPolicy(Qt::StrongFocus);
  build();
  if (deps_.texts.follow) deps_.texts.follow(this, [this] { retranslate(); });
}

void SettingsPage::build() {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  // The navigation column.
  auto* navigation = new QWidget(this);
  navigation->setObjectName(QStringLiteral("settingsNavigation"));
  navigation->setFixedWidth(m.navigationWidth);
  navigation->setAttribute(Qt::WA_StyledBackground);
  setThemedStyleSheet(navigation, [](const KivoraTheme& t) {
    const QColor low = t.surfaces ? t.surfaces->low : t.colors.surfaceContainerLow;
    return QStringLiteral("#settingsNavigation { background: %1; }").arg(low.name(QColor::HexArgb));
  });
  auto* navColumn = new QVBoxLayout(navigation);
  navColumn->setContentsMargins(0, 0, 0, 0);
  auto* list = new QWidget(navigation);
  auto* listColumn = new QVBoxLayout(list);
  listColumn->setContentsMargins(m.navigationPadding, m.navigationPadding, m.navigationPadding, m.navigationPadding);
  listColumn->setSpacing(0);
  const std::optional<User>& user = deps_.session.user();
  const bool admin = user && user->admin();
  for (const SettingsGroup& group : settingsNavigationGroups(deps_.session.guardianLocked(), admin)) {
    auto* heading = new QLabel(list);
    heading->setProperty("textKey", group.titleKey);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(KivoraTheme::of(this).text.labelMedium.font());
    heading->setContentsMargins(m.rowPadding, m.groupTitleTop, m.rowPadding, m.groupTitleBottom);
    heading->setAccessibleName(QString());
    setThemedTextColor(heading, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
    listColumn->addWidget(heading);
    groupTitles_ << heading;
    for (const QString& id : group.sections) {
      auto* nav = new SettingsNavRow(id, routeIcon(id), id == QLatin1String("logout"), list);
      nav->setChecked(id == open_);
      connect(nav, &QAbstractButton::clicked, this, [this, id] { select(id); });
      listColumn->addWidget(nav);
      rows_ << nav;
    }
  }
  listColumn->addStretch(1);
  navColumn->addWidget(bareScroll(list, navigation));
  row->addWidget(navigation);

  // The open section under its header.
  auto* side = new QWidget(this);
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
  title_->setAccessibleName(QString());
  headerRow->addWidget(title_, 1);
  close_ = new KIcon(lineIcon(KLineGlyph::close), QStringLiteral("close"), [this] { close(); }, header);
  close_->setObjectName(QStringLiteral("settings-close"));
  headerRow->addWidget(close_);
  sideColumn->addWidget(header);

  // The panel takes the height left and scrolls itself where it is long.
  auto* holder = new QWidget(side);
  auto* holderRow = new QHBoxLayout(holder);
  holderRow->setContentsMargins(0, m.panelTop, 0, 0);
  panel_ = deps_.content ? deps_.content(open_, holder) : nullptr;
  if (!panel_) panel_ = new QWidget(holder);
  panel_->setProperty("settingsSection", open_);
  panel_->setMaximumWidth(open_ == QLatin1String("profile") ? m.profilePanelMaxWidth : m.panelMaxWidth);
  // Centred: the sides take what the panel's width leaves.
  holderRow->addStretch(1);
  holderRow->addWidget(panel_, 100);
  holderRow->addStretch(1);
  sideColumn->addWidget(holder, 1);
  row->addWidget(side, 1);
  retranslate();
}

void SettingsPage::retranslate() {
  const auto t = [this](const QString& key) { return deps_.texts.t ? deps_.texts.t(key) : key; };
  for (const QPointer<QLabel>& heading : std::as_const(groupTitles_))
    if (heading) heading->setText(t(heading->property("textKey").toString()));
  for (const QPointer<SettingsNavRow>& nav : std::as_const(rows_)) {
    if (!nav) continue;
    nav->setText(t(nav->id()));
    nav->setAccessibleName(nav->text());
    nav->update();
  }
  title_->setText(t(settingsHeaderTitleKey(open_)));
  setAccessibleName(title_->text());
  close_->setToolTip(t(QStringLiteral("close")));
  close_->setAccessibleName(close_->toolTip());
}

SettingsNavRow* SettingsPage::rowFor(const QString& id) const {
  for (const QPointer<SettingsNavRow>& nav : rows_)
    if (nav && nav->id() == id) return nav;
  return nullptr;
}

void SettingsPage::select(const QString& id) {
  // Neither changes the open section.
  if (id == QLatin1String("logout")) {
    // The row stays as it was: it is an action, not a section.
    if (SettingsNavRow* nav = rowFor(id)) nav->setChecked(false);
    if (deps_.logout) detach(perform(this, deps_.logout), "settings logout");
    return;
  }
  if (id == QLatin1String("sendFeedback")) {
    if (SettingsNavRow* nav = rowFor(id)) nav->setChecked(false);
    detach(openReportDesk(this), "report desk");
    return;
  }
  for (const QPointer<SettingsNavRow>& nav : std::as_const(rows_))
    if (nav) nav->setChecked(nav->id() == id);
  deps_.navigation.openSettings(id);
  if (deps_.changed) deps_.changed();
}

void SettingsPage::close() {
  NavigationArea& navigation = deps_.navigation;
  const bool locked = deps_.session.guardianLocked();
  if (!locked && navigation.canGoBack()) {
    navigation.navigateBack();
    return;
  }
  const std::optional<Channel> channel = navigation.channel();
  if (locked)
    navigation.open(QStringLiteral("family"));
  else if (channel && channel->voice())
    navigation.open(QStringLiteral("voice"));
  else if (channel)
    navigation.open(QStringLiteral("chat"));
  else
    navigation.open(QStringLiteral("home"));
}

void SettingsPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void SettingsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The layout takes the focus when it shows, so Escape reaches it.
  if (!focusWidget()) setFocus(Qt::OtherFocusReason);
}

}  // namespace kivora
