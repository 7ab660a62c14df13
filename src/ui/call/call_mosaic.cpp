/*
 * Lays the tiles out as cards and moves between the grid, the focus view and the fullscreen layer.
 * Changes of tiles, focus, size, compactness or fullscreen state end in rebuild(), which runs
 * layoutGrid() or layoutFocus(). Both get their cards from cardFor(), which reuses a card under
 * the same slot and tile id, and note the keys in order_; rebuild() then drops the cards whose
 * keys are not there. fullscreen() is a coroutine that spans the whole stay on the layer, sharing
 * a MosaicTileList with it, so it must expect the mosaic to be destroyed while it waits.
 */
#include "ui/call/call_mosaic.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>
#include <set>
#include <qcoro/qcorosignal.h>

#include "model/async/clock.h"
#include "model/async/detach.h"
#include "ui/call/call_fullscreen.h"
#include "ui/call/call_overlay_button.h"
#include "ui/design/kivora_context.h"
#include "ui/kit/k_accessible.h"

namespace kivora {

namespace {

class MosaicCardAccessible : public QAccessibleWidget {
 public:
  // The role is chosen once, which holds because a card gets its tap action only in its
  // constructor.
  explicit MosaicCardAccessible(QWidget* w)
      : QAccessibleWidget(w, static_cast<MosaicCard*>(w)->tappable() ? QAccessible::Button : QAccessible::Pane) {}
  const MosaicCard* card() const { return static_cast<const MosaicCard*>(widget()); }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return card()->tile().label;
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override {
    return card()->tappable() ? QStringList{pressAction()} : QStringList{};
  }
  void doAction(const QString& name) override {
    if (name == pressAction() && card()->tappable()) {
      // Sent as a Space key press, so that an assistive press takes the same path as the keyboard.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
      QCoreApplication::sendEvent(const_cast<MosaicCard*>(card()), &press);
    }
  }
};

QAccessibleInterface* makeMosaicCard(QObject* o) { return new MosaicCardAccessible(static_cast<QWidget*>(o)); }

QScrollArea* mosaicScroll(QWidget* parent, const QString& name) {
  auto* s = new QScrollArea(parent);
  s->setObjectName(name);
  s->setFrameShape(QFrame::NoFrame);
  // layoutGrid() and layoutFocus() size the inner widget themselves.
  s->setWidgetResizable(false);
  s->setFocusPolicy(Qt::NoFocus);
  s->viewport()->setAutoFillBackground(false);
  s->setAutoFillBackground(false);
  s->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return s;
}

}  // namespace

QString mosaicSlotName(MosaicSlot slot) {
  switch (slot) {
    case MosaicSlot::main:
      return QStringLiteral("main");
    case MosaicSlot::grid:
      return QStringLiteral("grid");
    case MosaicSlot::strip:
      return QStringLiteral("strip");
    case MosaicSlot::fullscreen:
      return QStringLiteral("fullscreen");
  }
  return {};
}

// ---- card -------------------------------------------------------------------

MosaicCard::MosaicCard(MosaicTile tile, MosaicSlot slot, double radius, QColor ringColor,
                       std::function<void()> onTap, QWidget* parent)
    : QWidget(parent),
      tile_(std::move(tile)),
      slot_(slot),
      radius_(radius),
      ringColor_(std::move(ringColor)),
      onTap_(std::move(onTap)) {
  registerKitAccessible(staticMetaObject.className(), &makeMosaicCard);
  setObjectName(key());
  setAccessibleName(tile_.label);
  if (onTap_) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
  }
  buildContent();
}

// Tile "42" in the grid gives "mosaic-grid-42". cardFor() forms the same string for cards_, and
// order_ is filled from here, so the two must stay alike or rebuild() drops cards still in use.
QString MosaicCard::key() const { return QStringLiteral("mosaic-") + mosaicSlotName(slot_) + u'-' + tile_.id; }

bool MosaicCard::ring() const { return tile_.speaking && tile_.kind != MosaicKind::screen; }

void MosaicCard::setTile(MosaicTile tile) {
  // Compared before the move below overwrites the old tile.
  const bool ringChanged = tile.speaking != tile_.speaking || tile.kind != tile_.kind;
  // The content stays: a card keeps what it built while its tile is listed.
  tile.builder = tile_.builder;
  // The kept builder is the counting wrapper made in cardFor(), so a later build after a black-out
  // is still counted.
  tile_ = std::move(tile);
  setAccessibleName(tile_.label);
  if (ringChanged) update();
}

void MosaicCard::setBlackedOut(bool blackedOut) {
  // cardFor() calls this at each layout; without the check the content would be built again every
  // time.
  if (blackedOut == blackedOut_) return;
  blackedOut_ = blackedOut;
  buildContent();
}

void MosaicCard::buildContent() {
  // The old content goes before the builder runs, so the card does not hold two at once.
  delete content_;
  content_ = nullptr;
  if (!blackedOut_ && tile_.builder) content_ = tile_.builder(slot_);
  if (content_) {
    content_->setParent(this);
    content_->setGeometry(rect());
    content_->show();
    // Content built anew would otherwise lie above an overlay that is already there.
    content_->lower();
  }
  update();
}

void MosaicCard::setOverlay(QWidget* overlay) {
  // Later: the overlay's own button may be what asked for the new one.
  if (overlay_) {
    // Hidden at once, because the deletion waits for the event loop and both overlays would show
    // until then.
    overlay_->hide();
    overlay_->deleteLater();
  }
  overlay_ = overlay;
  if (overlay_) {
    overlay_->setParent(this);
    overlay_->show();
    overlay_->raise();
  }
  // The handler ignores its argument, so null is fine; it places the new overlay and renews the
  // mask.
  resizeEvent(nullptr);
}

void MosaicCard::applyMask() {
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), radius_, radius_);
  // The mask also cuts the child widgets to the rounded shape, which painting in the card itself
  // cannot do.
  setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void MosaicCard::resizeEvent(QResizeEvent*) {
  if (content_) content_->setGeometry(rect());
  if (overlay_) {
    // The position is measured from the right edge, so the overlay needs its final width first.
    overlay_->adjustSize();
    const int inset = qRound(kMosaicMetrics.overlayInset);
    overlay_->move(width() - inset - overlay_->width(), inset);
  }
  applyMask();
}

void MosaicCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), radius_, radius_);
  // No content means a blacked-out card, or a builder that is absent or returned null.
  if (!content_) p.fillPath(clip, Qt::black);
  if (ring() || focusHighlight_) {
    // Speaking takes precedence over keyboard focus when both apply.
    const double width = ring() ? kMosaicMetrics.ring : kMosaicMetrics.focusRing;
    const QColor color = ring() ? ringColor_ : KivoraTheme::of(this).colors.primary;
    p.setPen(QPen(color, width));
    p.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so half its width is taken off each side: a ring of 4 is
    // inset by 2 and stays whole inside the card.
    const double half = width / 2;
    p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), radius_, radius_);
  }
}

void MosaicCard::mouseReleaseEvent(QMouseEvent* e) {
  // A press dragged off the card and released outside it does not count as a tap.
  if (onTap_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
    e->accept();
    onTap_();
    return;
  }
  QWidget::mouseReleaseEvent(e);
}

void MosaicCard::keyPressEvent(QKeyEvent* e) {
  const int k = e->key();
  if (onTap_ && (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space || k == Qt::Key_Select)) {
    // Accepted before the tap, since the tap may run rebuild() and take this very card out of the
    // view.
    e->accept();
    onTap_();
    return;
  }
  e->ignore();
}

void MosaicCard::focusInEvent(QFocusEvent* e) {
  followKeyboardFocus(focusHighlight_, *e, *this);
  update();
  QWidget::focusInEvent(e);
}

void MosaicCard::focusOutEvent(QFocusEvent* e) {
  followKeyboardFocus(focusHighlight_, *e, *this);
  update();
  QWidget::focusOutEvent(e);
}

// ---- mosaic -----------------------------------------------------------------

CallMosaic::CallMosaic(std::vector<MosaicTile> tiles, MosaicLabels labels, QColor speakingColor, bool compact,
                       OnFullscreen onFullscreen, QWidget* parent)
    : QWidget(parent),
      tiles_(std::move(tiles)),
      labels_(std::move(labels)),
      speakingColor_(std::move(speakingColor)),
      compact_(compact),
      onFullscreen_(std::move(onFullscreen)) {
  setObjectName(QStringLiteral("call-mosaic"));
  // Taken when a tile is focused, so that Escape reaches the mosaic; Tab
  // walks the cards, not the mosaic itself.
  setFocusPolicy(Qt::ClickFocus);
  scroll_ = mosaicScroll(this, QStringLiteral("call-mosaic-scroll"));
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  grid_ = new QWidget;
  grid_->setObjectName(QStringLiteral("call-mosaic-grid"));
  scroll_->setWidget(grid_);
  focusView_ = new QWidget(this);
  focusView_->setObjectName(QStringLiteral("call-mosaic-focus"));
  strip_ = mosaicScroll(focusView_, QStringLiteral("call-mosaic-strip"));
  strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip_->setWidget(new QWidget);
  rebuild();
}

CallMosaic::~CallMosaic() {
  // The fullscreen layer may outlive the mosaic: after this turn its tiles
  // empty, and it shows the ended text until the user closes it.
  if (std::shared_ptr<MosaicTileList> open = fullscreenTiles_) {
    // Weak, so that the timer does nothing if the list has been let go by then.
    std::weak_ptr<MosaicTileList> weak = open;
    KivoraContext(this).clock().singleShot(0, [weak] {
      if (std::shared_ptr<MosaicTileList> list = weak.lock()) list->setValue({});
    });
  }
}

// Points into tiles_, so the result is valid only until setTiles() replaces them; null for an
// unknown id.
const MosaicTile* CallMosaic::tile(const QString& id) const {
  for (const MosaicTile& t : tiles_)
    if (t.id == id) return &t;
  return nullptr;
}

void CallMosaic::setTiles(std::vector<MosaicTile> tiles) {
  tiles_ = std::move(tiles);
  // Cleared for good: a tile that comes back later under the same id does not regain the focus
  // view.
  if (focusedId_ && !tile(*focusedId_)) focusedId_.reset();
  if (std::shared_ptr<MosaicTileList> open = fullscreenTiles_) {
    std::weak_ptr<MosaicTileList> weak = open;
    QPointer<CallMosaic> self(this);
    KivoraContext(this).clock().singleShot(0, [self, weak] {
      std::shared_ptr<MosaicTileList> list = weak.lock();
      // By now the mosaic may be gone, or the layer closed and another opened with its own list.
      if (!self || !list || self->fullscreenTiles_ != list) return;
      // Reads the tiles when the timer fires, so after several setTiles() calls in one turn the
      // layer gets the latest.
      list->setValue(self->tiles_);
    });
  }
  rebuild();
}

void CallMosaic::setCompact(bool compact) {
  if (compact == compact_) return;
  compact_ = compact;
  rebuild();
}

void CallMosaic::setSpeakingColor(QColor color) {
  speakingColor_ = std::move(color);
  rebuild();
}

void CallMosaic::focus(std::optional<QString> id) {
  if (id == focusedId_) return;
  focusedId_ = std::move(id);
  rebuild();
  if (focusedId_) setFocus(Qt::OtherFocusReason);
}

QCoro::Task<void> CallMosaic::fullscreen(QString id) {
  const MosaicTile* found = tile(id);
  // Does nothing for an unknown tile, one that does not allow it, or while another fullscreen run
  // is in progress.
  if (!found || !found->allowFullscreen || fullscreenId_) co_return;
  // A copy, because the pointer leads into tiles_, which may be replaced while this coroutine
  // waits.
  const MosaicTile shown = *found;
  auto list = std::make_shared<MosaicTileList>(tiles_);
  fullscreenTiles_ = list;
  fullscreenId_ = id;
  // Blacks out the tile's card, which deletes its content before the layer builds its own.
  rebuild();
  // The mosaic may be destroyed at any wait below, so members are used only after a check of this
  // pointer, and the callback is copied out.
  QPointer<CallMosaic> self(this);
  QPointer<QWidget> window(this->window());
  const OnFullscreen onFullscreen = onFullscreen_;
  std::exception_ptr failure;
  try {
    if (onFullscreen) {
      QCoro::Task<void> entering = onFullscreen(true, shown);
      co_await std::move(entering);
    }
    // Checked again after the wait; with either one gone no layer is opened, but the leaving step
    // still runs.
    if (self && window) {
      QPointer<MosaicFullscreen> view = new MosaicFullscreen(id, list, labels_, window);
      fullscreenView_ = view;
      co_await qCoro(view.data(), &MosaicFullscreen::closed);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    if (onFullscreen) {
      // Also runs when entering failed, so the window is asked back out of full screen in either
      // case.
      QCoro::Task<void> leaving = onFullscreen(false, shown);
      co_await std::move(leaving);
    }
  } catch (...) {
    // The first failure is the one reported; a later one from leaving does not replace it.
    if (!failure) failure = std::current_exception();
  }
  if (self) {
    if (self->fullscreenTiles_ == list) self->fullscreenTiles_.reset();
    self->fullscreenId_.reset();
    // With the id cleared, the card's black-out ends and its content is built again.
    self->rebuild();
  }
  if (failure) std::rethrow_exception(failure);
}

MosaicCard* CallMosaic::cardFor(const MosaicTile& t, MosaicSlot slot, QWidget* parent) {
  const QString key = QStringLiteral("mosaic-") + mosaicSlotName(slot) + u'-' + t.id;
  MosaicCard* card = cards_.value(key);
  if (card) {
    card->setTile(t);
  } else {
    std::function<void()> onTap;
    // The main card gets no tap action, so it is neither a button nor a stop for the arrow keys.
    if (slot == MosaicSlot::grid || slot == MosaicSlot::strip) {
      const QString id = t.id;
      onTap = [this, id] { focus(id); };
    }
    MosaicTile counted = t;
    counted.builder = [this, key, builder = t.builder](MosaicSlot s) -> QWidget* {
      // Counted even when there is no builder. The count is kept by key after a card is gone, so a
      // new card under the same key adds to it.
      builds_[key] += 1;
      return builder ? builder(s) : nullptr;
    };
    card = new MosaicCard(std::move(counted), slot,
                          slot == MosaicSlot::strip ? kMosaicMetrics.stripRadius : kMosaicMetrics.radius,
                          speakingColor_, std::move(onTap), parent);
    card->installEventFilter(this);
    cards_.insert(key, card);
  }
  if (card->parentWidget() != parent) card->setParent(parent);
  // With no tile on the layer the optional is empty and the comparison is false.
  card->setBlackedOut(fullscreenId_ == t.id);
  // Qt leaves a new child of a visible parent hidden, and setParent() hides a widget too.
  card->show();
  return card;
}

void CallMosaic::rebuild() {
  order_.clear();
  const MosaicTile* focused = focusedId_ ? tile(*focusedId_) : nullptr;
  scroll_->setVisible(!focused);
  focusView_->setVisible(focused != nullptr);
  if (focused)
    layoutFocus();
  else
    layoutGrid();
  // Cards of tiles or slots no longer shown go; the rest keep their content.
  const std::set<QString> shown(order_.begin(), order_.end());
  for (auto it = cards_.begin(); it != cards_.end();) {
    if (!it.value() || !shown.count(it.key())) {
      // Later: the card's own press may be what changed the view.
      if (it.value()) {
        it.value()->hide();
        it.value()->deleteLater();
      }
      // Leaves the map at once, so the same key can get a new card while the old one still awaits
      // deletion.
      it = cards_.erase(it);
    } else {
      ++it;
    }
  }
}

void CallMosaic::layoutGrid() {
  scroll_->setGeometry(rect());
  const double W = width();
  const double H = height();
  const int n = static_cast<int>(tiles_.size());
  lastGrid_ = mosaicGrid(n, W, H, compact_,
                         compact_ ? kMosaicMetrics.compactMinTileWidth : kMosaicMetrics.minTileWidth);
  // Keeps the divisions below from dividing by zero.
  const int columns = std::max(1, lastGrid_.columns);
  // Rounds up: 7 tiles in 3 columns give (7 + 2) / 3 = 3 rows.
  const int rows = n > 0 ? (n + columns - 1) / columns : 0;
  const double w = lastGrid_.tileWidth;
  const double h = w * 9.0 / 16.0;
  const double gap = kMosaicMetrics.gap;
  const double content = rows > 0 ? rows * h + (rows - 1) * gap : 0;
  const double boxHeight = std::max(H, content);
  // A scroll bar takes room only when the grid is taller than the view.
  grid_->resize(static_cast<int>(W), static_cast<int>(std::ceil(boxHeight)));
  // Centres a grid shorter than the view; a taller one fills boxHeight and starts at 0.
  const double top = (boxHeight - content) / 2;
  for (int i = 0; i < n; ++i) {
    const int row = i / columns;
    // A short last row is centred by itself. With 7 tiles of 320, 3 columns, a gap of 8 and a
    // width of 976, full rows start at 0 and the last one, holding a single tile, at (976 - 320) /
    // 2 = 328.
    const int inRow = std::min(columns, n - row * columns);
    const double rowWidth = inRow * w + (inRow - 1) * gap;
    const double left = (W - rowWidth) / 2 + (i % columns) * (w + gap);
    MosaicCard* card = cardFor(tiles_[static_cast<size_t>(i)], MosaicSlot::grid, grid_);
    card->setGeometry(QRectF(left, top + row * (h + gap), w, h).toRect());
    order_.push_back(card->key());
  }
}

void CallMosaic::layoutFocus() {
  focusView_->setGeometry(rect());
  // Not null here: rebuild() calls this only after it has found the tile.
  const MosaicTile* focused = tile(*focusedId_);
  std::vector<const MosaicTile*> others;
  for (const MosaicTile& t : tiles_)
    if (t.id != focused->id) others.push_back(&t);
  const double W = width();
  const double H = height();
  const MosaicFocusSizes s = mosaicFocusSizes(W, H, compact_, !others.empty());
  const double gap = kMosaicMetrics.gap;
  const double stripBlock = others.empty() ? 0 : s.strip + gap;
  // Compact centres the card and strip as one block; otherwise the column is the full height, so
  // top is 0 and the strip lies at the bottom edge. With height 720, main 500, strip 100 and gap
  // 8, the main card starts at 56 either way, but the strip at 564 when compact and at 620 when
  // not.
  const double column = compact_ ? s.mainHeight + stripBlock : H;
  const double top = (H - column) / 2;
  // Not compact: the main card sits centred in all the height above the strip.
  const double mainTop = compact_ ? top : (H - stripBlock - s.mainHeight) / 2;
  MosaicCard* main = cardFor(*focused, MosaicSlot::main, focusView_);
  main->setGeometry(QRectF((W - s.mainWidth) / 2, mainTop, s.mainWidth, s.mainHeight).toRect());
  order_.push_back(main->key());
  // Made anew at each layout; setOverlay() retires the one before.
  auto* overlay = new QWidget;
  auto* row = new QHBoxLayout(overlay);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(qRound(kMosaicMetrics.overlaySpacing));
  const CallOverlayButtonLook look{kMosaicMetrics.overlayButton, 24, kMosaicMetrics.overlayRadius,
                                   kMosaicMetrics.overlayOpacity};
  if (focused->allowFullscreen) {
    const QString id = focused->id;
    auto* full = new CallOverlayButton(lineIcon(KLineGlyph::fullscreen), labels_.fullscreen,
                                       [this, id] { detach(fullscreen(id), "mosaic fullscreen"); }, look);
    full->setObjectName(QStringLiteral("fullscreen-") + id);
    row->addWidget(full);
  }
  // This click removes the card the button sits on, which works because rebuild() defers the
  // deletion.
  auto* back = new CallOverlayButton(lineIcon(KLineGlyph::close), labels_.grid, [this] { focus(std::nullopt); }, look);
  back->setObjectName(QStringLiteral("mosaic-back-to-grid"));
  row->addWidget(back);
  main->setOverlay(overlay);

  strip_->setVisible(!others.empty());
  if (others.empty()) return;
  const double tileW = s.stripTileWidth;
  const double stripTop = compact_ ? mainTop + s.mainHeight + gap : H - s.strip - (H - column) / 2;
  strip_->setGeometry(QRectF(0, stripTop, W, s.strip).toRect());
  QWidget* holder = strip_->widget();
  // The return above rules out an empty list, for which the unsigned size() - 1 would wrap.
  const double total = others.size() * tileW + (others.size() - 1) * gap;
  // At least as wide as the view, so that a short strip can be centred. Four tiles of 160 with
  // gaps of 8 take 664: in a view of 800 they start at 68, in one of 500 at 0 with the holder
  // wider than the view.
  holder->resize(static_cast<int>(std::ceil(std::max(total, W))), static_cast<int>(s.strip));
  const double left = std::max(0.0, (W - total) / 2);
  for (size_t i = 0; i < others.size(); ++i) {
    MosaicCard* card = cardFor(*others[i], MosaicSlot::strip, holder);
    card->setGeometry(QRectF(left + i * (tileW + gap), 0, tileW, s.strip).toRect());
    order_.push_back(card->key());
  }
}

std::vector<MosaicCard*> CallMosaic::cards() const {
  std::vector<MosaicCard*> out;
  // cards_ is a hash without an order, so the display order comes from order_.
  for (const QString& key : order_)
    if (MosaicCard* c = cards_.value(key)) out.push_back(c);
  return out;
}

MosaicCard* CallMosaic::card(const QString& key) const { return cards_.value(key); }

MosaicFullscreen* CallMosaic::fullscreenView() const { return fullscreenView_.data(); }

// Cards still shown are reused, so a resize moves them without building their content again.
void CallMosaic::resizeEvent(QResizeEvent*) { rebuild(); }

void CallMosaic::moveFocus(int step) {
  std::vector<MosaicCard*> tappable;
  for (MosaicCard* c : cards())
    if (c->tappable()) tappable.push_back(c);
  if (tappable.empty()) return;
  int at = -1;
  for (size_t i = 0; i < tappable.size(); ++i)
    if (tappable[i]->hasFocus()) at = static_cast<int>(i);
  const int n = static_cast<int>(tappable.size());
  // Stops at the ends instead of wrapping: from index 5 of 7, a step of 3 lands on 6. With no card
  // focused, forward starts at the first and backward at the last.
  const int next = at < 0 ? (step > 0 ? 0 : n - 1) : std::clamp(at + step, 0, n - 1);
  tappable[static_cast<size_t>(next)]->setFocus(Qt::TabFocusReason);
  if (scroll_->isVisible()) scroll_->ensureWidgetVisible(tappable[static_cast<size_t>(next)]);
}

void CallMosaic::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Escape:
      if (focusedId_) {
        focus(std::nullopt);
        e->accept();
        return;
      }
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      // In the grid, Down moves a whole row: with 3 columns from index 1 to 4. In the focus view
      // the strip is a single row, so it moves by one, as Right does.
      moveFocus(e->key() == Qt::Key_Down && !focusedId_ ? std::max(1, lastGrid_.columns) : 1);
      e->accept();
      return;
    case Qt::Key_Left:
    case Qt::Key_Up:
      moveFocus(e->key() == Qt::Key_Up && !focusedId_ ? -std::max(1, lastGrid_.columns) : -1);
      e->accept();
      return;
    default:
      break;
  }
  // Leaves the key to the parent, including Escape when no tile is focused.
  e->ignore();
}

// The cards' keys reach the mosaic before the scroll views around them,
// which would take the arrows for scrolling.
bool CallMosaic::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress && qobject_cast<MosaicCard*>(watched)) {
    auto* key = static_cast<QKeyEvent*>(e);
    switch (key->key()) {
      case Qt::Key_Escape:
      case Qt::Key_Left:
      case Qt::Key_Right:
      case Qt::Key_Up:
      case Qt::Key_Down:
        keyPressEvent(key);
        // Escape in the grid view comes back ignored, so it is not swallowed here and goes on to
        // the card.
        return key->isAccepted();
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, e);
}

}  // namespace kivora
