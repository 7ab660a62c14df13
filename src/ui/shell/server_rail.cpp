/*
 * Draws the vertical strip of servers and folders, and turns taps, drags and keys on it into calls
 * on the community and navigation areas. A change notice from the state runs refresh, which
 * gathers the guilds and hands the list a flat row of entries. The list lays them out, builds
 * views for those near the visible part and asks the rail for their data. A drag is followed in
 * the list and ends in the rail's drop, which asks the community area for the move. The
 * arrangement lives there, so a moved entry shows here once a refresh has read it back.
 */
#include "ui/shell/server_rail.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>
#include <utility>

#include "model/async/detach.h"
#include "model/events/recurrence.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "ui/design/k_text_size.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/context_region.h"
#include "ui/kit/k_accessible.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/perform.h"
#include "ui/quick_switch/quick_switch.h"
#include "ui/shell/rail_folder_menu.h"
#include "ui/shell/screen_deps.h"
#include "ui/shell/shell_metrics.h"
#include "ui/shell_neighbours.h"
#include "ui/sidebar/server_menu.h"

namespace kivora {

namespace {

// 0x33 is 51, so this is 51 / 255 = 0.2, within the 0 to 1 range that setAlphaF takes.
constexpr double kDragShadowAlpha = 0x33 / 255.0;

// Coroutines of their own, their arguments by value: the rail may be gone
// when a step resumes.
QCoro::Task<void> openGuild(QPointer<CommunityArea> community, QString id) {
  // QPointer turns null when its object is destroyed, so an area that has gone ends the coroutine
  // quietly.
  if (!community) co_return;
  QCoro::Task<void> opened = community->openGuildFromRail(std::move(id));
  co_await std::move(opened);
}

// The page is opened after the guild has been cleared, as dataFor marks home selected while no
// guild is open. Navigation is tested again after the wait, because it may be destroyed while the
// coroutine is suspended.
QCoro::Task<void> openHome(QPointer<NavigationArea> navigation) {
  if (!navigation) co_return;
  QCoro::Task<void> cleared = navigation->selectGuild(QString());
  co_await std::move(cleared);
  if (navigation) navigation->open(QStringLiteral("home"));
}

QCoro::Task<void> openAppInfo(QPointer<NavigationArea> navigation) {
  if (!navigation) co_return;
  QCoro::Task<void> cleared = navigation->selectGuild(QString());
  co_await std::move(cleared);
  if (navigation) navigation->open(QStringLiteral("appInfo"));
}

QCoro::Task<void> toggleFolder(QPointer<CommunityArea> community, QString id) {
  if (!community) co_return;
  QCoro::Task<void> toggled = community->toggleRailFolder(std::move(id));
  co_await std::move(toggled);
}

QCoro::Task<void> dragGuild(QPointer<CommunityArea> community, QString id, RailDrop drop) {
  if (!community) co_return;
  QCoro::Task<void> moved = community->dragGuildInRail(std::move(id), std::move(drop));
  co_await std::move(moved);
}

// The index is a place in the arrangement, whereas movePin below takes a step from the pin's
// present place.
QCoro::Task<void> dragFolder(QPointer<CommunityArea> community, QString id, int index) {
  if (!community) co_return;
  QCoro::Task<void> moved = community->dragFolderInRail(std::move(id), index);
  co_await std::move(moved);
}

QCoro::Task<void> movePin(QPointer<CommunityArea> community, QString id, int step) {
  if (!community) co_return;
  QCoro::Task<void> moved = community->moveGuildPin(std::move(id), step);
  co_await std::move(moved);
}

// A member entry is a server inside an open folder. It carries a guild's id just as a plain guild
// entry does, so lookups, tile data and the menu treat the two alike.
bool isGuildEntry(const RailEntry& e) { return e.kind == RailEntry::Kind::guild || e.kind == RailEntry::Kind::member; }

// The thin line between the rail's groups.
class RailDivider : public QWidget {
 public:
  explicit RailDivider(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const KRailMetrics& m = kRailMetrics;
    QPainter p(this);
    // One pixel high, in the middle of the row: a row 13 high has its line at y 6.
    p.fillRect(QRect(m.dividerInset, height() / 2, width() - 2 * m.dividerInset, 1),
               KivoraTheme::of(this).dividerColor);
  }
};

}  // namespace

// The drop marks over the list: the line of a before or after zone, the
// ring of an on zone. They ignore the pointer.
class RailDropMarks : public QWidget {
 public:
  explicit RailDropMarks(RailList* list) : QWidget(list->viewport()), list_(list) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // findTarget sets zone and key together and then asks for this repaint; without them there is
    // no place to drop and nothing to draw.
    if (!list_->targetZone_ || list_->targetKey_.isEmpty()) return;
    const KRailMetrics& m = kRailMetrics;
    const QColor primary = KivoraTheme::of(this).colors.primary;
    const int offset = list_->verticalScrollBar()->value();
    // Entry rectangles are in content coordinates, so the scroll value is taken off: a row at 300
    // in a list scrolled by 120 is marked at 180.
    const QRect row = list_->entryRect(list_->targetKey_).translated(0, -offset);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const RailZone zone = *list_->targetZone_;
    if (zone == RailZone::on) {
      // Six pixels more than the tile, and raised by three below, which leaves 3 pixels above and
      // below a tile that starts at the row's top.
      const int side = m.iconDesktop + 6;
      QPen pen(primary, 2);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF((width() - side) / 2.0, row.top() - 3, side, side), m.dropRingRadius, m.dropRingRadius);
      return;
    }
    const double y =
        zone == RailZone::before ? row.top() - m.dropLineHeight / 2.0 : row.top() + m.iconDesktop + m.itemGap / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(primary);
    p.drawRoundedRect(
        QRectF(m.dropLineInset, y - m.dropLineHeight / 2.0, width() - 2 * m.dropLineInset, m.dropLineHeight), 2, 2);
  }

 private:
  RailList* list_;
};

std::vector<MenuAction> serverMenu(KivoraState& state, QWidget* context, ShellNeighbours& neighbours,
                                   const Guild& guild) {
  const SidebarDeps deps = sidebarDeps(state, neighbours);
  return serverMenu(context, deps, guild);
}

// A folder without a colour takes the theme's primary, while a colour of 0 still counts as one and
// gives black. The low 24 bits are read as red, green and blue, so 0xFF8040 becomes 255, 128, 64.
// Higher bits are masked off and the result is opaque.
QColor railFolderColor(const QWidget* context, const RailFolder& folder) {
  if (!folder.color) return KivoraTheme::of(context).colors.primary;
  const int rgb = *folder.color & 0xFFFFFF;
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// A folder's own name wins. Without one the name is made from its first three listed servers, so
// four of them give "A, B, C…" and two give "A, B". Ids the community area does not list are
// skipped, and if none is left the general word for a folder is used.
QString railFolderName(const KivoraState& state, const RailFolder& folder) {
  if (!folder.name.isEmpty()) return folder.name;
  QStringList names;
  for (const QString& id : folder.guilds)
    if (const Guild* g = std::as_const(state.community()).listedGuild(Json(id.toStdString()))) names << g->name();
  if (names.isEmpty()) return state.t(QStringLiteral("serverFolder"));
  QString out = names.mid(0, 3).join(QStringLiteral(", "));
  if (names.size() > 3) out += QStringLiteral("\u2026");
  return out;
}

// ---- the list -----------------------------------------------------------------------

RailList::RailList(ServerRail& rail, QWidget* parent) : QAbstractScrollArea(parent), rail_(rail) {
  // The list itself takes the keyboard focus, and focusKey_ says which entry bears the mark. The
  // vertical bar is hidden but still holds the offset that layout, hit tests and painting read.
  setObjectName(QStringLiteral("railList"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("servers"));
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
  scroll_.setClock(KivoraContext(&rail).clock());
  marks_ = new RailDropMarks(this);
  // While a drag holds the pointer, its moves and its release arrive here.
  viewport()->installEventFilter(this);
}

// The list may go in the middle of a drag. The pointer grab is given back, and the picture is
// deleted by hand because it is a child of the window, not of the list.
RailList::~RailList() {
  if (QWidget::mouseGrabber() == viewport()) viewport()->releaseMouse();
  if (picture_) delete picture_;
}

// The pointer leads into entries_ and holds until the next setEntries. A key that has gone gives
// null, which callers must test for.
const RailEntry* RailList::entryOf(const QString& key) const {
  for (const RailEntry& e : entries_)
    if (e.key == key) return &e;
  return nullptr;
}

// In content coordinates, so scrolling does not change it. An unknown key gives a null rectangle,
// which ensureVisible takes as nothing to do.
QRect RailList::entryRect(const QString& key) const {
  for (int i = 0; i < entries_.size(); ++i)
    if (entries_[i].key == key) return QRect(0, tops_[i], kRailMetrics.width, entries_[i].height);
  return {};
}

QWidget* RailList::viewFor(const QString& key) const { return views_.value(key); }

// The tile is the view itself, or a child of it where makeView wrapped it in a context region. A
// divider or an entry that has no view gives null, so that is a normal answer.
RailItem* RailList::itemFor(const QString& key) const {
  QWidget* view = views_.value(key);
  if (!view) return nullptr;
  if (auto* item = qobject_cast<RailItem*>(view)) return item;
  return view->findChild<RailItem*>();
}

// Replaces the entries but keeps the views whose key and kind still match, giving them fresh data.
// The layout comes first, as placing the views at the end reads it.
void RailList::setEntries(QList<RailEntry> entries) {
  entries_ = std::move(entries);
  relayout();
  // Views of entries that went, or whose kind changed, go too.
  for (auto it = views_.begin(); it != views_.end();) {
    const RailEntry* e = entryOf(it.key());
    // makeView builds different widgets for different kinds, so a view made for one kind cannot
    // serve another under the same key. placeViews builds a new one if the entry is near enough.
    if (!e || !it.value() || it.value()->property("railKind").toInt() != int(e->kind)) {
      // Deleted later, not at once: a tap can change the state and lead here while the tile is
      // still handling its event.
      if (it.value()) it.value()->deleteLater();
      it = views_.erase(it);
      continue;
    }
    rail_.updateView(it.value(), *e);
    ++it;
  }
  if (!focusKey_.isEmpty() && !entryOf(focusKey_)) focusKey_.clear();
  placeViews();
  // Rows may have moved beneath a still pointer, so the target is found again; the old one could
  // name an entry that has gone. A null point means no position is recorded.
  if (drag_ && !lastGlobal_.isNull()) findTarget(lastGlobal_);
}

// tops_ runs parallel to entries_ and holds the sum of the heights before each entry: heights 10,
// 56 and 56 give tops 0, 10 and 66 and a content height of 122. In a viewport 100 high the bar
// then runs from 0 to 22. The tops must be complete before the range is set, as a shorter range
// can pull the value back and call placeViews at once.
void RailList::relayout() {
  tops_.clear();
  int y = 0;
  for (const RailEntry& e : entries_) {
    tops_ << y;
    y += e.height;
  }
  contentHeight_ = y;
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, qMax(0, contentHeight_ - viewport()->height()));
  bar->setPageStep(viewport()->height());
  bar->setSingleStep(kRailMetrics.iconDesktop / 2);
}

// Brings the built views in line with the scroll offset. With an offset of 300, a viewport 500
// high and a margin of 100, entries that touch the stretch from 200 to 900 get a view. A long list
// thus costs widgets for the part near the eye, not for its whole length.
void RailList::placeViews() {
  const KRailMetrics& m = kRailMetrics;
  const int offset = verticalScrollBar()->value();
  const int from = offset - m.buildMargin;
  const int to = offset + viewport()->height() + m.buildMargin;
  QSet<QString> wanted;
  for (int i = 0; i < entries_.size(); ++i) {
    const RailEntry& e = entries_[i];
    if (tops_[i] + e.height < from || tops_[i] > to) continue;
    // These keep their room in the layout, and findTarget can still hit them if they have a spot,
    // but they have nothing to show.
    if (e.kind == RailEntry::Kind::gap || e.kind == RailEntry::Kind::endSlot) continue;
    wanted.insert(e.key);
    QPointer<QWidget>& view = views_[e.key];
    // Null for a key met for the first time, and also for a view that was destroyed elsewhere, as
    // the map holds guarded pointers.
    if (!view) {
      view = rail_.makeView(e, viewport());
      if (!view) continue;
      view->setProperty("railKind", int(e.kind));
      view->setProperty("railKey", e.key);
      view->installEventFilter(this);
      // A tile inside a region gets the filter too, since mouse events go to the innermost widget
      // first.
      if (RailItem* item = qobject_cast<RailItem*>(view) ? qobject_cast<RailItem*>(view) : view->findChild<RailItem*>())
        if (item != view.data()) item->installEventFilter(this);
      view->show();
    }
    const bool item = e.kind != RailEntry::Kind::divider;
    // A widget cannot paint beyond its own rectangle, so a tile's view gets extra room above and
    // below: with a bleed of 4, a tile at 200 has its view placed at 196.
    view->setGeometry(0, tops_[i] - offset - (item ? m.rowBleed : 0), m.width,
                      item ? m.iconDesktop + 2 * m.rowBleed : e.height);
    if (RailItem* r = itemFor(e.key)) r->setFocusMark(hasFocus() && e.key == focusKey_);
    // beginDrag fades the view it finds. One rebuilt during the drag comes without the effect and
    // gets it here.
    if (drag_ && e.key == dragKey_ && !view->graphicsEffect()) {
      auto* fade = new QGraphicsOpacityEffect(view);
      fade->setOpacity(m.dragSourceOpacity);
      view->setGraphicsEffect(fade);
    }
  }
  // Only what is near the visible part stays built, and the dragged entry's
  // view while the drag lasts.
  for (auto it = views_.begin(); it != views_.end();) {
    if (!wanted.contains(it.key()) && !(drag_ && it.key() == dragKey_)) {
      if (it.value()) it.value()->deleteLater();
      it = views_.erase(it);
    } else {
      ++it;
    }
  }
  marks_->setGeometry(viewport()->rect());
  // Views built just now stack above older children, so the marks are lifted over them again.
  marks_->raise();
  viewport()->update();
}

void RailList::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  relayout();
  placeViews();
}

// Views are placed from the bar's value, not shifted by a distance, so the arguments are not
// needed.
void RailList::scrollContentsBy(int, int) { placeViews(); }

void RailList::wheelEvent(QWheelEvent* e) { QAbstractScrollArea::wheelEvent(e); }

// Scrolls by the least that shows the entry. In a viewport 500 high at offset 0, an entry from 480
// to 539 sets the offset to 40 and so ends on the last visible row. placeViews runs even without a
// scroll, so callers can ask for the entry's tile right afterwards.
void RailList::ensureVisible(const QString& key) {
  const QRect r = entryRect(key);
  if (r.isNull()) return;
  QScrollBar* bar = verticalScrollBar();
  if (r.top() < bar->value())
    bar->setValue(r.top());
  else if (r.bottom() > bar->value() + viewport()->height())
    bar->setValue(r.bottom() - viewport()->height() + 1);
  placeViews();
}

// Sees the mouse events of the views, their tiles and the viewport. A press is noted and passed
// on, so a plain click still reaches the tile; once a drag is on, its moves and its release stop
// here.
bool RailList::eventFilter(QObject* watched, QEvent* event) {
  auto* view = qobject_cast<QWidget*>(watched);
  if (!view) return false;
  // The key sits on the view, while the event may come from a tile within it, so the parents are
  // climbed. From the bare viewport no key is found, and a press there leaves pressKey_ empty.
  QWidget* entryView = view;
  while (entryView && !entryView->property("railKey").isValid()) entryView = entryView->parentWidget();
  const QString key = entryView ? entryView->property("railKey").toString() : QString();
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* me = static_cast<QMouseEvent*>(event);
      if (me->button() != Qt::LeftButton) return false;
      const RailEntry* e = entryOf(key);
      // For an entry that may not be dragged the key stays empty, and the move branch then starts
      // nothing.
      pressKey_ = e && e->draggable ? key : QString();
      pressGlobal_ = me->globalPosition().toPoint();
      return false;
    }
    case QEvent::MouseMove: {
      auto* me = static_cast<QMouseEvent*>(event);
      if (drag_) {
        moveDrag(me->globalPosition().toPoint());
        return true;
      }
      if (pressKey_.isEmpty() || !(me->buttons() & Qt::LeftButton)) return false;
      // A small jitter is still a click: the drag starts beyond the
      // platform's drag distance.
      if ((me->globalPosition().toPoint() - pressGlobal_).manhattanLength() <= QApplication::startDragDistance())
        return false;
      // Looked up afresh, as a refresh between press and move may have taken the entry away.
      if (const RailEntry* e = entryOf(pressKey_)) beginDrag(*e, me->globalPosition().toPoint());
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* me = static_cast<QMouseEvent*>(event);
      pressKey_.clear();
      // Without a drag the release is passed on, so the tile can make a click of it.
      if (!drag_) return false;
      endDrag(me->globalPosition().toPoint(), true);
      return true;
    }
    default:
      return false;
  }
}

void RailList::beginDrag(const RailEntry& entry, QPoint globalPos) {
  // The payload names a guild or a folder and leaves the other id empty. A server dragged out of a
  // folder carries its own id and not the folder's.
  drag_ = RailDragPayload{entry.kind == RailEntry::Kind::folder ? QString() : entry.guildId,
                          entry.kind == RailEntry::Kind::folder ? entry.folderId : QString()};
  dragKey_ = entry.key;
  pressKey_.clear();
  const KRailMetrics& m = kRailMetrics;
  if (RailItem* item = itemFor(entry.key)) {
    // The tile, lifted: a little larger, with a shadow, in the window's
    // overlay so it may leave the rail.
    const QPixmap tile = item->tilePicture();
    auto* picture = new QLabel(window());
    picture->setObjectName(QStringLiteral("railDragPicture"));
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    const int side = qRound(m.iconDesktop * m.dragScale);
    // Scaled in device pixels and then given the ratio back, which keeps it sharp: a side of 40 on
    // a screen with ratio 2 is drawn from 80 pixels.
    QPixmap scaled =
        tile.scaled(QSize(side, side) * tile.devicePixelRatio(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(tile.devicePixelRatio());
    picture->setPixmap(scaled);
    picture->resize(side, side);
    auto* shadow = new QGraphicsDropShadowEffect(picture);
    QColor ink(0x07, 0x0D, 0x22);
    ink.setAlphaF(kDragShadowAlpha);
    shadow->setColor(ink);
    shadow->setOffset(0, 8);
    shadow->setBlurRadius(18);
    picture->setGraphicsEffect(shadow);
    picture->show();
    picture->raise();
    picture_ = picture;
  }
  // The source stays in its row, faded, so the layout does not shift while the drag lasts.
  if (QWidget* view = views_.value(entry.key)) {
    auto* fade = new QGraphicsOpacityEffect(view);
    fade->setOpacity(m.dragSourceOpacity);
    view->setGraphicsEffect(fade);
  }
  // With the focus here, Escape reaches keyPressEvent and can cancel the drag.
  setFocus(Qt::OtherFocusReason);
  // The drag holds the pointer for its whole length: the view pressed on
  // may go (scrolled far out, or its entry replaced) and the window system
  // would then hand the moves and the release to whatever lies beneath.
  viewport()->grabMouse();
  // Done once by hand, so picture and target are right before the pointer moves again.
  moveDrag(globalPos);
}

void RailList::moveDrag(QPoint globalPos) {
  // Kept for scrollTick and setEntries, which must find the target again while the pointer itself
  // stands still.
  lastGlobal_ = globalPos;
  if (picture_) {
    const QPoint at = picture_->parentWidget()->mapFromGlobal(globalPos);
    picture_->move(at - QPoint(picture_->width() / 2, picture_->height() / 2));
  }
  findTarget(globalPos);
  nudge(globalPos);
}

// Works from the layout, not from the widgets, so gaps and end slots can be targets too. Key and
// zone are cleared first, and every way out that finds no fitting entry leaves them empty.
void RailList::findTarget(QPoint globalPos) {
  targetKey_.clear();
  targetZone_.reset();
  const QPoint local = viewport()->mapFromGlobal(globalPos);
  // The pointer may stray one tile's height above or below the list and keep the drag's target
  // search alive, but not to either side.
  if (drag_ && viewport()->rect().adjusted(0, -kRailMetrics.iconDesktop, 0, kRailMetrics.iconDesktop).contains(local)) {
    const int y = local.y() + verticalScrollBar()->value();
    for (int i = 0; i < entries_.size(); ++i) {
      const RailEntry& e = entries_[i];
      if (!e.spot || y < tops_[i] || y >= tops_[i] + e.height) continue;
      // The pointer lies in exactly one row, so a row that refuses this payload ends the search
      // without a target.
      if (!railSlotAccepts(*drag_, *e.spot)) break;
      // How far down the row the pointer is: 14 pixels into a row 56 high gives 0.25. railZoneAt
      // makes the zone of it, given whether the entry allows a drop on itself and whether a guild
      // is dragged.
      const double ratio = double(y - tops_[i]) / qMax(1, e.height);
      targetKey_ = e.key;
      targetZone_ = railZoneAt(ratio, e.allowOn, drag_->isGuild());
      break;
    }
  }
  marks_->update();
}

// Speed 0 means the pointer calls for no scrolling, and the timer stops. Otherwise a running timer
// is kept and just picks up the new speed at its next tick, so steady moves do not restart its
// period.
void RailList::nudge(QPoint globalPos) {
  const double y = viewport()->mapFromGlobal(globalPos).y();
  speed_ = railAutoScrollSpeed(y, viewport()->height());
  if (speed_ == 0) {
    stopScroll();
    return;
  }
  if (!scroll_.active()) scroll_.startPeriodic(kRailMetrics.autoScrollMs, [this] { scrollTick(); });
}

void RailList::scrollTick() {
  QScrollBar* bar = verticalScrollBar();
  // The speed is in pixels per tick, with its sign as the direction, and is rounded to whole
  // pixels. The clamp holds the list still at either end.
  const int next = std::clamp(bar->value() + int(std::lround(speed_)), 0, bar->maximum());
  if (next != bar->value()) bar->setValue(next);
  // The rows have slid beneath the pointer, so the target is found anew, after the bar has its new
  // value.
  if (drag_) findTarget(lastGlobal_);
}

void RailList::stopScroll() {
  scroll_.cancel();
  speed_ = 0;
}

// Ends the drag for a drop and for a cancel alike. What the drop needs is copied out first, then
// the drag's state is cleared, and the rail is told last. A release with no target changes nothing
// in the arrangement.
void RailList::endDrag(QPoint globalPos, bool drop) {
  if (!drag_) return;
  if (drop) findTarget(globalPos);
  const RailDragPayload payload = *drag_;
  const std::optional<RailZone> zone = targetZone_;
  const RailEntry* target = targetKey_.isEmpty() ? nullptr : entryOf(targetKey_);
  // Copied by value, since target leads into entries_, which a refresh may replace.
  const std::optional<RailSpot> spot = target ? target->spot : std::nullopt;
  drag_.reset();
  stopScroll();
  if (QWidget::mouseGrabber() == viewport()) viewport()->releaseMouse();
  if (picture_) picture_->deleteLater();
  picture_ = nullptr;
  if (QWidget* view = views_.value(dragKey_)) view->setGraphicsEffect(nullptr);
  dragKey_.clear();
  targetKey_.clear();
  targetZone_.reset();
  lastGlobal_ = QPoint();
  marks_->update();
  // Last of all, so that a refresh caused by the move finds no drag and leaves the target alone.
  if (drop && zone && spot) rail_.drop(payload, *spot, *zone);
}

// The point is not read, because endDrag looks for a target only on a drop.
void RailList::cancelDrag() { endDrag(QPoint(), false); }

// The entries the arrow keys stop at, in rail order; those without a tile are passed over.
QStringList RailList::focusable() const {
  QStringList keys;
  for (const RailEntry& e : entries_)
    if (e.kind != RailEntry::Kind::divider && e.kind != RailEntry::Kind::gap && e.kind != RailEntry::Kind::endSlot)
      keys << e.key;
  return keys;
}

void RailList::focusEntry(const QString& key) {
  focusKey_ = key;
  ensureVisible(key);
  // The marks of all built tiles are set anew, which also takes the mark off the entry that had it
  // before.
  for (auto it = views_.cbegin(); it != views_.cend(); ++it)
    if (RailItem* item = itemFor(it.key())) item->setFocusMark(hasFocus() && it.key() == focusKey_);
  // ensureVisible above has built the tile by now, so its label can be read out as the list's
  // description.
  if (RailItem* item = itemFor(key)) setAccessibleDescription(item->data().label);
}

void RailList::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  // On the first focus, or after setEntries dropped a key that had gone, the mark starts at the
  // first entry.
  if (focusKey_.isEmpty()) {
    const QStringList keys = focusable();
    if (!keys.isEmpty()) focusKey_ = keys.first();
  }
  focusEntry(focusKey_);
}

// focusKey_ is kept, so the mark returns to the same entry when the focus does.
void RailList::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  for (auto it = views_.cbegin(); it != views_.cend(); ++it)
    if (RailItem* item = itemFor(it.key())) item->setFocusMark(false);
}

// The clamp stops at both ends instead of wrapping round. Home and End pass the full entry count
// as the step: with 12 entries, 9 of them focusable, and the mark at place 4, they give -8 and 16,
// which become 0 and 8. A key that is not found starts at the first.
void RailList::moveFocused(int step) {
  const QStringList keys = focusable();
  if (keys.isEmpty()) return;
  const int at = int(keys.indexOf(focusKey_));
  const int next = at < 0 ? 0 : std::clamp(at + step, 0, int(keys.size()) - 1);
  focusEntry(keys[next]);
}

void RailList::keyPressEvent(QKeyEvent* e) {
  if (drag_ && e->key() == Qt::Key_Escape) {
    cancelDrag();
    return;
  }
  // Arrow keys can carry the keypad modifier, which would otherwise make the comparisons below
  // fail.
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  if ((e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) && mods == (Qt::AltModifier | Qt::ShiftModifier)) {
    if (const RailEntry* entry = entryOf(focusKey_)) rail_.moveByKeyboard(*entry, e->key() == Qt::Key_Up ? -1 : 1);
    return;
  }
  if (mods == Qt::NoModifier) {
    switch (e->key()) {
      case Qt::Key_Up:
        moveFocused(-1);
        return;
      case Qt::Key_Down:
        moveFocused(1);
        return;
      case Qt::Key_Home:
        moveFocused(-int(entries_.size()));
        return;
      case Qt::Key_End:
        moveFocused(int(entries_.size()));
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space:
        // A held key would activate the tile again and again, opening and closing a folder.
        if (e->isAutoRepeat()) return;
        // The marked entry may have been scrolled away and have no tile; this builds it before it
        // is activated.
        ensureVisible(focusKey_);
        if (RailItem* item = itemFor(focusKey_)) item->activate();
        return;
      default:
        break;
    }
  }
  QAbstractScrollArea::keyPressEvent(e);
}

// ---- the rail -----------------------------------------------------------------------

ServerRail::~ServerRail() = default;

// Lent, with the rail keeping ownership. The context menu falls back on it when it finds no
// neighbours around its own region.
ShellNeighbours* ServerRail::ownNeighbours() const { return neighbours_.get(); }

ServerRail::ServerRail(KivoraState& state, QWidget* parent)
    : QWidget(parent), state_(state), neighbours_(std::make_unique<StateShellNeighbours>(state)) {
  setObjectName(QStringLiteral("serverRail"));
  const KRailMetrics& m = kRailMetrics;
  setFixedWidth(m.width);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, m.topGap, 0, 0);
  column->setSpacing(0);
  list_ = new RailList(*this, this);
  column->addWidget(list_, 1);
  column->addSpacing(m.bottomButtonGap);
  column_ = column;
  bottomGap_ = new QWidget(this);
  bottomGap_->setObjectName(QStringLiteral("railBottomGap"));
  bottomGap_->setAttribute(Qt::WA_TransparentForMouseEvents);
  column->addWidget(bottomGap_);
  // Needs the column and the gap made above, as it sets the gap's height and puts the button in
  // front of it.
  decideBottom();
  connect(&state_, &KivoraState::notified, this, &ServerRail::refresh);
  connect(state_.unreadSignal(), &ValueSignalBase::changed, this, &ServerRail::refresh);
  // Another account signing in over this one clears the lists without a
  // root notification: the session's and the community's own revisions say
  // so, and nothing of the previous account's rail may stay on screen.
  connect(&state_.session().revision(), &ValueSignalBase::changed, this, &ServerRail::refresh);
  connect(&state_.community().revision(), &ValueSignalBase::changed, this, &ServerRail::refresh);
  refresh();
}

// Safe to call often: the gap follows the window and the scale on each call, while the button is
// rebuilt only when the width crosses the limit.
void ServerRail::decideBottom() {
  const KRailMetrics& m = kRailMetrics;
  QWidget* top = parentWidget() ? window() : nullptr;
  // A rail without a parent has no window to measure and counts as wide.
  const bool wide = !top || top->width() >= kWindowMetrics.desktopFrom;
  // Room for the user's footer, which floats over the rail's bottom and
  // grows with the desktop scale as the footer does.
  const int gap = wide ? qRound(kShellMetrics.footerRoom * KDesktopMetrics::scale(this)) : m.bottomGapNarrow;
  // Set only on a change, so a resize that alters nothing causes no new layout.
  if (bottomGap_->height() != gap || bottomGap_->minimumHeight() != gap) bottomGap_->setFixedHeight(gap);
  // On the first call there is no button yet, so it is built whatever wide_ holds.
  if (bottom_ && wide == wide_) return;
  wide_ = wide;
  // The application's information on a wide window, the help page on a
  // narrow one.
  delete bottom_;
  QPointer<NavigationArea> navigation(&state_.navigation());
  bottom_ = new KIcon(
      lineIcon(wide ? KLineGlyph::info : KLineGlyph::help), wide ? QStringLiteral("appInfo") : QStringLiteral("help"),
      [this, navigation, wide] {
        if (wide) {
          run([navigation] { return openAppInfo(navigation); }, "application information");
        } else if (navigation) {
          navigation->open(QStringLiteral("help"));
        }
      },
      KIcon::Options{false, std::nullopt, m.bottomButtonSize}, this);
  bottom_->setObjectName(QStringLiteral("railBottomButton"));
  column_->insertWidget(column_->indexOf(bottomGap_), bottom_, 0, Qt::AlignHCenter);
}

void ServerRail::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The window's width decides the bottom button and the gap, whenever it
  // changes.
  if (QWidget* top = parentWidget() ? window() : nullptr; top && top != watched_) {
    if (watched_) watched_->removeEventFilter(this);
    watched_ = top;
    top->installEventFilter(this);
  }
  decideBottom();
}

bool ServerRail::eventFilter(QObject* watched, QEvent* event) {
  // Watches without taking part: the event goes on to the window in the usual way.
  if (watched == watched_ && event->type() == QEvent::Resize) decideBottom();
  return QWidget::eventFilter(watched, event);
}

void ServerRail::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), KivoraSurfaces::of(this).lowest);
  // An open folder's group stands on its colour, behind its entries.
  const KRailMetrics& m = kRailMetrics;
  const int offset = list_->verticalScrollBar()->value();
  const QPoint origin = list_->viewport()->mapTo(this, QPoint(0, 0));
  const QList<RailEntry>& entries = list_->entries();
  for (int i = 0; i < entries.size(); ++i) {
    const RailEntry& head = entries[i];
    if (head.kind != RailEntry::Kind::folder || !head.spot || !head.spot->folderOpen) continue;
    // The group is the folder's row joined with the member rows right after it; the first entry of
    // another kind ends it. Rows at 100 and 156, both 56 high, give one box from 100 to 212.
    QRect group = list_->entryRect(head.key);
    for (int j = i + 1; j < entries.size() && entries[j].kind == RailEntry::Kind::member; ++j)
      group = group.united(list_->entryRect(entries[j].key));
    const RailFolder* folder = nullptr;
    // A local copy, since the folder pointer found below leads into it and is used until the box
    // is drawn.
    const RailNodes rail = state_.community().guildRail();
    for (const RailNode& n : rail)
      if (const RailFolder* f = asFolder(n); f && f->id == head.folderId) folder = f;
    if (!folder) continue;
    QColor tint = railFolderColor(this, *folder);
    tint.setAlphaF(m.folderGroupTint);
    // From content coordinates to the rail's own: the viewport's origin is added and the scroll
    // value taken off. The lower edge gives up the gap after the last tile.
    const QRectF box = QRectF(group.translated(origin.x(), origin.y() - offset))
                           .adjusted(m.folderGroupInset, -4, -m.folderGroupInset, -m.itemGap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(box, m.folderGroupRadius, m.folderGroupRadius);
  }
}

// Rebuilds everything from the state instead of working out what changed, so it may be called at
// any notice, several times in a row too.
void ServerRail::refresh() {
  guilds_.clear();
  const CommunityArea& community = state_.community();
  QList<QString> ids;
  for (const Guild& g : community.guilds()) {
    guilds_.insert(g.id(), g);
    ids << g.id();
  }
  RailEntryInputs in;
  in.pinned = community.pinnedGuilds();
  in.arrangement = community.guildRail();
  in.openFolders = QList<QString>(community.openRailFolders().begin(), community.openRailFolders().end());
  in.guildIds = ids;
  in.phoneTheme = KivoraTheme::of(this).mobileMarker;
  // guilds_ must be full by now, because updating and building tiles goes through dataFor, which
  // reads it.
  list_->setEntries(railEntries(in));
  // The folder groups are painted by the rail itself, so it needs a repaint of its own.
  update();
}

QStringList ServerRail::guildKeys() const {
  QStringList keys;
  for (const RailEntry& e : list_->entries())
    if (isGuildEntry(e)) keys << e.key;
  return keys;
}

QStringList ServerRail::guildNames() const {
  QStringList names;
  for (const RailEntry& e : list_->entries())
    if (isGuildEntry(e)) names << guilds_.value(e.guildId).name();
  return names;
}

// Scrolls the list if need be, so that the tile exists when it is asked for. The first entry with
// this guild is taken, and null means the rail has none.
RailItem* ServerRail::guildItem(const QString& guildId) const {
  for (const RailEntry& e : list_->entries())
    if (isGuildEntry(e) && e.guildId == guildId) {
      list_->ensureVisible(e.key);
      return list_->itemFor(e.key);
    }
  return nullptr;
}

int ServerRail::viewsAlive() const {
  int n = 0;
  // Views destroyed elsewhere may have left a null pointer in the map and are not counted.
  for (const auto& view : list_->views())
    if (view) ++n;
  return n;
}

// Const because the tap actions are made in const methods and call it through their this; the cast
// gives perform the widget it asks for.
void ServerRail::run(std::function<QCoro::Task<void>()> action, const char* what) const {
  detach(perform(const_cast<ServerRail*>(this), std::move(action)), what);
}

RailItemData ServerRail::guildData(const Guild& guild, int position, bool pinned) const {
  const CommunityArea& community = state_.community();
  const auto [mentions, unread] = community.guildUnread(guild);
  RailItemData d;
  QStringList label{guild.name()};
  d.official = guild.verifiedOfficial();
  if (d.official) label << state_.t(QStringLiteral("officialCommunity"));
  d.pinned = pinned;
  if (pinned) label << state_.t(QStringLiteral("pinnedServer"));
  // Mentions come before unread messages in the label: 3 mentions and 20 unread name the 3
  // mentions alone. The tile's data still gets both counts.
  if (mentions > 0)
    label << QStringLiteral("%1 %2").arg(mentions).arg(state_.t(QStringLiteral("mentions")));
  else if (unread > 0)
    label << QStringLiteral("%1 %2").arg(unread).arg(state_.t(QStringLiteral("unread")));
  d.label = label.join(QStringLiteral(" \u00B7 "));
  d.selected = state_.navigation().guildId() == guild.id();
  d.unread = unread >= 1 || mentions > 0;
  d.mentions = mentions;
  d.unreadCount = unread;
  d.live = state_.voice().liveForGuild(guild.id()).has_value();
  // The corner has room for one sign, and voice goes before the calendar: events are looked at
  // only when no channel has anybody in it.
  bool voice = false;
  for (const Channel& c : guild.channels()) {
    auto it = state_.voice().voiceStates().constFind(c.id());
    // A channel can have an entry with nobody left in it, so being in the map is not enough.
    if (it != state_.voice().voiceStates().constEnd() && !it->empty()) {
      voice = true;
      break;
    }
  }
  if (voice) {
    d.corner = lineIcon(KLineGlyph::speaker);
  } else {
    // Marked on every local day one of the server's events takes place,
    // repeating ones included.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(state_.clock().nowMs());
    for (const Json& event : objects(field(guild.json(), "events")))
      if (eventOccursOnDay(event, now)) {
        d.corner = lineIcon(KLineGlyph::calendar);
        break;
      }
  }
  d.picture = RailPicture{string(field(guild.json(), "icon_url")), position};
  QPointer<CommunityArea> area(&state_.community());
  const QString id = guild.id();
  d.onTap = [this, area, id] { run([area, id] { return openGuild(area, id); }, "guild from the rail"); };
  return d;
}

// Turns an entry into what its tile shows and does. A guild or folder that can no longer be found
// gives empty data without a tap action, so the tile stays harmless until the next refresh.
RailItemData ServerRail::dataFor(const RailEntry& e) const {
  const KRailMetrics& m = kRailMetrics;
  const NavigationArea& navigation = state_.navigation();
  const QString page = navigation.page();
  QPointer<NavigationArea> nav(const_cast<NavigationArea*>(&navigation));
  RailItemData d;
  switch (e.kind) {
    case RailEntry::Kind::home:
      d.label = state_.t(QStringLiteral("directMessages"));
      d.glyph = lineIcon(KLineGlyph::chat);
      d.glyphSize = m.headIcon;
      // No open guild is not enough by itself: the live pages are shown without one too, and there
      // home must not look selected.
      d.selected = navigation.guildId().isEmpty() && !page.startsWith(QLatin1String("live"));
      d.mentions = state_.community().incomingFriendRequests();
      d.onTap = [this, nav] { run([nav] { return openHome(nav); }, "home"); };
      return d;
    case RailEntry::Kind::live:
      d.label = state_.t(QStringLiteral("liveSpace"));
      d.glyph = lineIcon(KLineGlyph::broadcast);
      d.glyphSize = m.actionIcon;
      d.selected = page == QLatin1String("liveStudio") || page == QLatin1String("liveDiscover");
      d.onTap = [nav] {
        if (nav) nav->open(QStringLiteral("liveStudio"));
      };
      return d;
    case RailEntry::Kind::explore:
      d.label = state_.t(QStringLiteral("explore"));
      d.glyph = lineIcon(KLineGlyph::world);
      d.glyphSize = m.actionIcon;
      d.selected = page == QLatin1String("explore");
      d.onTap = [nav] {
        if (nav) nav->open(QStringLiteral("explore"));
      };
      return d;
    case RailEntry::Kind::createServer:
      d.label = state_.t(QStringLiteral("createServer"));
      d.glyph = lineIcon(KLineGlyph::add);
      d.glyphSize = m.actionIcon;
      d.glyphColor = KivoraTheme::of(this).colors.primary;
      d.onTap = [nav] {
        if (nav) nav->open(QStringLiteral("createServer"));
      };
      return d;
    case RailEntry::Kind::search: {
      d.label = state_.t(QStringLiteral("searchServers"));
      d.glyph = lineIcon(KLineGlyph::search);
      d.glyphSize = m.actionIcon;
      QPointer<ServerRail> self(const_cast<ServerRail*>(this));
      KivoraState* root = &state_;
      d.onTap = [self, root] {
        // The state is reached through a plain pointer, so the rail is tested first; it holds the
        // state by reference.
        if (self) detach(showQuickSwitch(self, quickSwitchDeps(*root)), "server search");
      };
      return d;
    }
    case RailEntry::Kind::guild:
    case RailEntry::Kind::member: {
      auto it = guilds_.constFind(e.guildId);
      if (it == guilds_.constEnd()) return d;
      return guildData(*it, e.position, e.pinned);
    }
    case RailEntry::Kind::folder: {
      const RailNodes rail = state_.community().guildRail();
      const RailFolder* folder = nullptr;
      for (const RailNode& n : rail)
        if (const RailFolder* f = asFolder(n); f && f->id == e.folderId) folder = f;
      if (!folder) return d;
      const bool open = e.spot && e.spot->folderOpen;
      const QColor colour = railFolderColor(this, *folder);
      QList<RailPicture> cells;
      int found = 0;
      bool holdsOpenGuild = false;
      // Servers the rail does not know are skipped. Of six ids with one unknown, found becomes 5,
      // and the grid takes the first four known ones, numbered 0 to 3.
      for (const QString& id : folder->guilds) {
        auto g = guilds_.constFind(id);
        if (g == guilds_.constEnd()) continue;
        ++found;
        if (navigation.guildId() == id) holdsOpenGuild = true;
        if (cells.size() < 4) cells << RailPicture{string(field(g->json(), "icon_url")), int(cells.size())};
      }
      const auto [mentions, unread] = state_.community().folderUnread(*folder);
      QStringList label{railFolderName(state_, *folder), state_.t(QStringLiteral("serverFolder")),
                        QStringLiteral("%1 %2").arg(found).arg(state_.t(QStringLiteral("servers")))};
      if (mentions > 0)
        label << QStringLiteral("%1 %2").arg(mentions).arg(state_.t(QStringLiteral("mentions")));
      else if (unread > 0)
        label << QStringLiteral("%1 %2").arg(unread).arg(state_.t(QStringLiteral("unread")));
      d.label = label.join(QStringLiteral(" \u00B7 "));
      // A closed folder stands for the servers inside it, so it takes over their selection and
      // counts. An open one shows a plain sign in its colour, and those fields keep their
      // defaults.
      if (open) {
        d.glyph = lineIcon(KLineGlyph::collection);
        d.glyphSize = m.iconDesktop / 2.0;
        d.glyphColor = colour;
      } else {
        d.selected = holdsOpenGuild;
        d.unread = unread >= 1 || mentions > 0;
        d.mentions = mentions;
        d.unreadCount = unread;
        QColor tint = colour;
        tint.setAlphaF(m.folderTint);
        d.tint = tint;
        d.grid = cells;
      }
      QPointer<CommunityArea> area(&state_.community());
      const QString id = folder->id;
      d.onTap = [this, area, id] { run([area, id] { return toggleFolder(area, id); }, "folder"); };
      return d;
    }
    default:
      return d;
  }
}

// Null for kinds that need no widget. Servers and folders get a tile wrapped in a context region,
// other kinds the bare tile, which is why itemFor and updateView look in both places.
QWidget* ServerRail::makeView(const RailEntry& entry, QWidget* parent) {
  if (entry.kind == RailEntry::Kind::divider) return new RailDivider(parent);
  if (entry.kind == RailEntry::Kind::gap || entry.kind == RailEntry::Kind::endSlot) return nullptr;
  auto* item = new RailItem(dataFor(entry), nullptr);
  item->setObjectName(entry.key);
  if (isGuildEntry(entry) || entry.kind == RailEntry::Kind::folder) {
    // Right click (or a long press) opens the entry's menu; no key does.
    KivoraState* root = &state_;
    const QString guildId = entry.guildId;
    const QString folderId = entry.folderId;
    QPointer<RailItem> where(item);
    // The menu's actions need the region, which is built from them. They share this holder, which
    // is filled once the region exists. It holds a guarded pointer and does not own the region, so
    // the two do not keep each other alive.
    auto region = std::make_shared<QPointer<QWidget>>();
    QPointer<ServerRail> self(this);
    ContextRegion::Actions actions = [root, self, guildId, folderId, where, region]() -> std::vector<MenuAction> {
      // An entry inside a folder may carry both ids, so a folder's menu needs the guild id to be
      // empty. Guild and folder are looked up when the menu is asked for; one that has gone gives
      // an empty menu.
      if (!folderId.isEmpty() && guildId.isEmpty()) {
        for (const RailNode& n : root->community().guildRail())
          if (const RailFolder* f = asFolder(n); f && f->id == folderId) return railFolderMenu(where, *root, *f);
        return {};
      }
      ShellNeighbours* neighbours = ShellNeighbours::of(region->data());
      if (!neighbours && self) neighbours = self->ownNeighbours();
      const Guild* g = std::as_const(root->community()).listedGuild(Json(guildId.toStdString()));
      if (g && neighbours) return serverMenu(*root, region->data(), *neighbours, *g);
      return {};
    };
    auto* view = new ContextRegion(true, std::move(actions), item, parent);
    *region = view;
    view->setAttribute(Qt::WA_TranslucentBackground);
    return view;
  }
  item->setParent(parent);
  return item;
}

// A divider has no tile in it, and nothing is done for it.
void ServerRail::updateView(QWidget* view, const RailEntry& entry) {
  RailItem* item = qobject_cast<RailItem*>(view);
  if (!item) item = view->findChild<RailItem*>();
  if (item) item->setData(dataFor(entry));
}

void ServerRail::drop(const RailDragPayload& drag, const RailSpot& spot, RailZone zone) {
  // The drag and the spot become a move against the arrangement as it is now; no value means there
  // is nothing to move.
  const std::optional<RailMove> move = railDropFor(state_.community().guildRail(), drag, spot, zone);
  if (!move) return;
  QPointer<CommunityArea> area(&state_.community());
  if (const auto* g = std::get_if<RailGuildMove>(&*move)) {
    // Copied out of move, which ends with this method, while the coroutine may go on.
    const QString id = g->guildId;
    const RailDrop where = g->drop;
    run([area, id, where] { return dragGuild(area, id, where); }, "rail drop");
  } else {
    const auto& f = std::get<RailFolderMove>(*move);
    const QString id = f.folderId;
    const int index = f.index;
    run([area, id, index] { return dragFolder(area, id, index); }, "rail folder drop");
  }
}

// Moves an entry by one step, up for -1 and down for 1, within its own group: pins among pins, a
// member inside its folder, the others at the top level. At the edge of the group it returns
// without a move or an announcement.
void ServerRail::moveByKeyboard(const RailEntry& entry, int step) {
  QPointer<CommunityArea> area(&state_.community());
  const RailNodes rail = state_.community().guildRail();
  // The new place counted from 0; -1 stands for an entry that cannot be moved.
  int place = -1;
  if (entry.pinned) {
    const QStringList pins = state_.community().pinnedGuilds();
    const int at = int(pins.indexOf(entry.guildId));
    if (at < 0 || at + step < 0 || at + step >= pins.size()) return;
    const QString id = entry.guildId;
    run([area, id, step] { return movePin(area, id, step); }, "pin move");
    place = at + step;
  } else if (entry.spot && entry.kind == RailEntry::Kind::member) {
    const RailFolder* folder = nullptr;
    for (const RailNode& n : rail)
      if (const RailFolder* f = asFolder(n); f && f->id == entry.folderId) folder = f;
    if (!folder) return;
    const int j = int(folder->guilds.indexOf(entry.guildId));
    // The step ends at the folder's edge, so the keyboard does not carry a server out of its
    // folder.
    if (j < 0 || j + step < 0 || j + step >= folder->guilds.size()) return;
    const QString id = entry.guildId;
    const RailDrop where = DropInFolder{entry.folderId, j + step};
    run([area, id, where] { return dragGuild(area, id, where); }, "rail keyboard move");
    place = j + step;
  } else if (entry.spot) {
    const int i = entry.spot->index;
    if (i + step < 0 || i + step >= rail.size()) return;
    // The same calls as a drop: before the node one up, or after the node
    // one down.
    const int index = step < 0 ? i - 1 : i + 2;
    if (entry.kind == RailEntry::Kind::folder) {
      const QString id = entry.folderId;
      run([area, id, index] { return dragFolder(area, id, index); }, "rail keyboard move");
    } else {
      const QString id = entry.guildId;
      const RailDrop where = DropAt{index};
      run([area, id, where] { return dragGuild(area, id, where); }, "rail keyboard move");
    }
    place = i + step;
  }
  if (place < 0) return;
  // People count from 1, so place 0 is read out as 1. The text is set before the alert, which is
  // raised on the list.
  list_->setAccessibleDescription(
      state_.t(QStringLiteral("railMovedTo")).replace(QLatin1String("{n}"), QString::number(place + 1)));
  announceAlert(list_);
}

}  // namespace kivora
