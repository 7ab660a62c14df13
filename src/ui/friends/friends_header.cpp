/*
 * Shows the bar above the friends page: a strip with the title, the tab chips and the add-friend
 * button, and a new-group button beside it. The header keeps no selected tab of its own. A click
 * goes to the navigation area, whose revision signal leads back to rebuild(), which reads the
 * current tab and the number of incoming requests again. Changes in the community area arrive the
 * same way, and rebuild() returns early when neither value differs from what the strip was built
 * from.
 */
#include "ui/friends/friends_header.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/friends/friends_metrics.h"
#include "ui/friends/friends_rules.h"
#include "ui/friends/tab_chip.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "state/state_area.h"

namespace kivora {

namespace {

// The chips from left to right. Each string is at once the tab's key in navigation and the key of
// its text, so changing one affects both. "addFriend" is absent because it is a button, not a
// chip.
const QStringList kHeaderTabs{QStringLiteral("online"), QStringLiteral("all"), QStringLiteral("pending"),
                              QStringLiteral("blocked")};

class HeaderGlyph : public QWidget {
 public:
  explicit HeaderGlyph(QWidget* parent) : QWidget(parent) {
    setFixedSize(kFriendsHeader.glyph, kFriendsHeader.glyph);
    setAttribute(Qt::WA_TranslucentBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    KAdaptiveIcon::paint(p, rect(), lineIcon(KLineGlyph::people), KivoraTheme::of(this).colors.onSurfaceVariant,
                         this);
  }
};

}  // namespace

DesktopFriendsHeader::DesktopFriendsHeader(FriendsDeps deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("desktopFriendsHeader"));
  setFixedHeight(kFriendsHeader.height);
  auto* row = new QHBoxLayout(this);
  // The bottom pixel is left free for the divider drawn in paintEvent().
  row->setContentsMargins(kFriendsHeader.sidePadding, 0, kFriendsHeader.sidePadding, 1);
  row->setSpacing(kFriendsHeader.gap);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // Both bars stay hidden, so in a narrow window the strip can be wider than its view without a
  // bar covering the chips.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  strip_ = new QWidget;
  strip_->setAttribute(Qt::WA_TranslucentBackground);
  stripRow_ = new QHBoxLayout(strip_);
  stripRow_->setContentsMargins(0, 0, 0, 0);
  stripRow_->setSpacing(kFriendsHeader.gap);
  scroll->setWidget(strip_);
  row->addWidget(scroll, 1);
  // The closure reads newGroup_ when clicked, not when it is made, so it is already assigned by
  // then. The button sits outside the scroll area and stays in place however wide the strip gets.
  newGroup_ = new KIcon(lineIcon(KLineGlyph::addCircle), QStringLiteral("newGroup"), [this] {
    if (deps_.newGroup) deps_.newGroup(newGroup_);
  }, this);
  newGroup_->setObjectName(QStringLiteral("friends-new-group"));
  row->addWidget(newGroup_, 0, Qt::AlignVCenter);
  connect(&deps_.navigation.revision(), &ValueSignalBase::changed, this, [this] { rebuild(); });
  connect(&deps_.community.revision(), &ValueSignalBase::changed, this, [this] { rebuild(); });
  if (deps_.texts.follow) deps_.texts.follow(this, [this] {
      // New texts change neither the tab nor the count, so rebuild() would return early. An empty
      // string never equals a built key, which holds at least a space and a number, so clearing it
      // forces the rebuild.
      builtFrom_.clear();
      rebuild();
    });
  rebuild();
}

// Worked out anew on each call, because pending requests to show a certain tab count alongside the
// stored one.
QString DesktopFriendsHeader::currentTab() const {
  return desktopFriendsTab(deps_.navigation.friendRequestsRequested(), deps_.navigation.friendAcceptedRequested(),
                           deps_.navigation.friendsTab());
}

TabChip* DesktopFriendsHeader::chip(const QString& tab) const {
  for (TabChip* c : strip_->findChildren<TabChip*>())
    if (c->key() == tab) return c;
  return nullptr;
}

// Only tells navigation; the chips change when its revision signal calls rebuild().
void DesktopFriendsHeader::select(const QString& tab) { deps_.navigation.selectFriendsTab(tab); }

void DesktopFriendsHeader::rebuild() {
  const QString tab = currentTab();
  const int incoming = incomingRequests(deps_.community.relationships());
  // With the "all" tab open and 2 incoming requests this is "all 2". A third request makes it "all
  // 3" and rebuilds the strip, while a revision that touches neither value stops at the next line.
  const QString from = tab + QLatin1Char(' ') + QString::number(incoming);
  if (from == builtFrom_) return;
  builtFrom_ = from;
  QWidget* focused = focusWidget();
  const QString focusedKey = focused && strip_->isAncestorOf(focused) ? focused->objectName() : QString();
  // takeAt() hands over the layout item but not the widget, so the two are disposed of separately;
  // the stretch at the end has no widget. The widgets go through deleteLater() because a rebuild
  // may be running inside the click of one of them.
  while (QLayoutItem* item = stripRow_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  stripRow_->addWidget(new HeaderGlyph(strip_), 0, Qt::AlignVCenter);
  auto* title = new QLabel(deps_.texts.t(QStringLiteral("friends")), strip_);
  title->setObjectName(QStringLiteral("friends-header-title"));
  title->setFont(KivoraTheme::of(this).text.titleMedium.font());
  setThemedTextColor(title, [](const KivoraTheme& t) { return t.colors.onSurface; });
  stripRow_->addWidget(title, 0, Qt::AlignVCenter);
  auto* dot = new QLabel(QStringLiteral("·"), strip_);
  setThemedTextColor(dot, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  stripRow_->addWidget(dot, 0, Qt::AlignVCenter);
  for (const QString& key : kHeaderTabs) {
    // Only the pending chip carries the count: with 3 requests it gets 3 and the other chips get
    // 0.
    const qint64 badge = key == QLatin1String("pending") ? incoming : 0;
    auto* chip = new TabChip(key, deps_.texts.t(key), key == tab, badge, [this, key] { select(key); }, strip_);
    stripRow_->addWidget(chip, 0, Qt::AlignVCenter);
  }
  // Built the same way whichever tab is open, so unlike the chips it does not mark its tab as
  // current.
  auto* add = new KButton(QStringLiteral("addFriend"), [this] { select(QStringLiteral("addFriend")); }, strip_);
  add->setObjectName(QStringLiteral("tab-chip-addFriend"));
  stripRow_->addWidget(add, 0, Qt::AlignVCenter);
  // Takes up the spare width, so the items stay together at the left.
  stripRow_->addStretch(1);
  if (!focusedKey.isEmpty())
    if (QWidget* again = strip_->findChild<QWidget*>(focusedKey)) again->setFocus(Qt::OtherFocusReason);
}

void DesktopFriendsHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRect(0, height() - 1, width(), 1), KivoraTheme::of(this).dividerColor);
}

}  // namespace kivora
