/*
 * Draws one game as a card or a list row and opens its menu. The constructor fixes the form; from
 * then on nameBox, sourceBox and place derive the positions of texts, cover and button from the
 * widget's size, and paintEvent draws surface, border and texts. Hovering is a clock value that
 * repaints on each tick, keyboard focus a flag that the two focus events keep. Pointer, keys and
 * button lead through openMenu or openMenuAt, which ask the actions callback afresh, to showMenu,
 * which picks an anchored menu or a sheet.
 */
#include "ui/games/game_tile.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

#include "model/async/detach.h"
#include "ui/design/clock_animation.h"
#include "ui/design/colour_helpers.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/games/game_cover.h"
#include "ui/games/games_metrics.h"
#include "ui/games/registered_games_rules.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/desktop_menu_rows.h"
#include "ui/kit/k_accessible.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

namespace {

// Blends each channel linearly, alpha included: t = 0 gives a, 1 gives b, and 0.25 takes a quarter
// of the way from a to b.
QColor hoverMix(const QColor& a, const QColor& b, double t) {
  auto mix = [t](float x, float y) { return x + (y - x) * static_cast<float>(t); };
  return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                          mix(a.alphaF(), b.alphaF()));
}

// QFont reports a pixel size of -1 when its size was set in points, so the point size stands in
// then.
double styleLineHeight(const QFont& font) {
  return gameTextLineHeight(font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF());
}

// `text` in at most `lines` lines of `box`, the last one cut with an
// ellipsis when the text is longer.
void drawLines(QPainter& p, const QString& text, const QFont& font, const QRectF& box, int lines) {
  // The lines are placed by hand at this step, the same one the card height is reckoned with;
  // QTextLayout only finds where they break.
  const double step = styleLineHeight(font);
  const QFontMetricsF metrics(font);
  QTextLayout layout(text, font);
  layout.beginLayout();
  double y = box.top();
  for (int i = 0; i < lines; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(box.width());
    const bool last = i == lines - 1;
    // The last line takes all the text still left (-1), not just what fits, so that elidedText
    // sees the overflow and adds the ellipsis. With two lines, the first shows its wrapped part
    // and the second the whole rest, cut to the width.
    const QString part = text.mid(line.textStart(), last ? -1 : line.textLength());
    const QString shown = last ? metrics.elidedText(part.trimmed(), Qt::ElideRight, box.width()) : part.trimmed();
    p.drawText(QRectF(box.left(), y, box.width(), step), Qt::AlignLeft | Qt::AlignVCenter, shown);
    y += step;
  }
  layout.endLayout();
}

// The narrow layout's menu: a sheet of rows, each an icon and its text; the
// chosen row's action runs once the sheet has closed, while the tile is
// still shown.
QCoro::Task<void> showTileSheet(QPointer<GameTile> tile, std::vector<MenuAction> actions) {
  // The tile may be destroyed while the sheet is open, hence the QPointer, tested here and again
  // after the wait. The actions come by value and so live in the coroutine's frame until the
  // choice is run.
  if (!tile) co_return;
  const KivoraContext context(tile);
  std::vector<QString> labels;
  for (const MenuAction& a : actions) labels.push_back(context.hasApp() ? context.t(a.label) : a.label);
  // The builder holds its own copies of the actions and labels. A tapped row closes the sheet with
  // its index, and that index is looked up in the coroutine's own list below.
  KDialogBuilder builder = [actions, labels](KDialogHost& dialog) -> QWidget* {
    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    QPointer<KDialogHost> host(&dialog);
    for (size_t i = 0; i < actions.size(); ++i) {
      auto* icon = new KIcon(actions[i].icon, QString(), nullptr);
      KivoraTile::Options o;
      o.leading = icon;
      o.onTap = [host, i] {
        if (host) host->close(std::any(static_cast<int>(i)));
      };
      auto* row = new KivoraTile(new QLabel(labels[i]), o, rows);
      row->setObjectName(QStringLiteral("gameSheetRow"));
      column->addWidget(row);
    }
    return kDialogCard(dialog, QString(), false, rows, {});
  };
  QCoro::Task<std::optional<int>> shown = kivoraDialog<int>(std::move(builder), tile);
  const std::optional<int> chosen = co_await std::move(shown);
  // No choice, a destroyed tile or one hidden in the meantime ends it here without running
  // anything.
  if (!chosen || !tile || !tile->isVisible()) co_return;
  if (*chosen >= 0 && *chosen < static_cast<int>(actions.size()) && actions[*chosen].onTap) actions[*chosen].onTap();
}

}  // namespace

// The cover is built from game_, not from the parameter, which has been moved from by then; this
// relies on game_ being declared before cover_. A row asks for the compact cover, a card for the
// full one.
GameTile::GameTile(InstalledGame game, bool card, QString sourceLabel, Actions actions, QWidget* parent)
    : QWidget(parent),
      game_(std::move(game)),
      card_(card),
      source_(std::move(sourceLabel)),
      actions_(std::move(actions)),
      cover_(new GameCover(game_, !card, this)),
      actionsButton_(nullptr),
      hover_(new ClockAnimation(KivoraContext(this).clock(), this)) {
  setObjectName(QStringLiteral("gameTile"));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  setAccessibleName(game_.name);
  actionsButton_ = new KIcon(lineIcon(KLineGlyph::moreVertical), QStringLiteral("gamesActions"), nullptr, this);
  actionsButton_->setObjectName(QStringLiteral("gameTileActions"));
  // paintEvent reads the hover value itself, so a tick has only to ask for a repaint.
  connect(hover_, &ClockAnimation::ticked, this, [this] { update(); });
  if (card_)
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  else
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  refreshMenu();
  place();
}

// Swaps the game in place, leaving hover and focus as they are. The size depends on width and
// fonts, not on the texts, so no new layout is asked for; the menu is rechecked because its
// entries may differ by game.
void GameTile::setGame(InstalledGame game, QString sourceLabel) {
  game_ = std::move(game);
  source_ = std::move(sourceLabel);
  setAccessibleName(game_.name);
  cover_->setGame(game_);
  refreshMenu();
  update();
}

// Builds the entries and drops them again, so the answer follows the state of this moment rather
// than a stored flag.
bool GameTile::menuAvailable() const { return actions_ && !actions_(game_).empty(); }

// Without entries the button loses its handler and is hidden, and nameBox then gives its room to
// the text.
void GameTile::refreshMenu() {
  const bool available = menuAvailable();
  QPointer<GameTile> self(this);
  actionsButton_->setOnPressed(available ? std::function<void()>([self] {
    if (self) self->openMenu();
  })
                                         : std::function<void()>());
  actionsButton_->setVisible(available);
  place();
}

void GameTile::openMenu() {
  showMenu(actions_ ? actions_(game_) : std::vector<MenuAction>{}, anchorRectOf(actionsButton_), false);
}

// An anchor without size, in window coordinates, stands for the pointer.
void GameTile::openMenuAt(QPointF windowPosition) {
  showMenu(actions_ ? actions_(game_) : std::vector<MenuAction>{}, QRectF(windowPosition, QSizeF(0, 0)), true);
}

// Both openers end here, and an empty list opens nothing. The anchor and atPointer matter only to
// the popover; the sheet ignores them.
void GameTile::showMenu(std::vector<MenuAction> actions, QRectF anchor, bool atPointer) {
  if (actions.empty()) return;
  if (desktopPopovers(this)) {
    KMenuBuilder builder = [actions](KMenuHost& host) -> QWidget* {
      return new KMenuPanel(desktopMenuRows(&host, actions, true), kGamesMetrics.menuWidth);
    };
    AnchoredMenuOptions o;
    // Opened from the button, the menu lines up with the button's end edge, as the button sits at
    // the tile's right.
    o.alignEnd = !atPointer;
    o.placement = atPointer ? KMenuPlacement::cursor : KMenuPlacement::below;
    detach(showAnchoredMenuAny(this, anchor, std::move(builder), o), "game menu");
    return;
  }
  detach(showTileSheet(QPointer<GameTile>(this), std::move(actions)), "game sheet");
}

double GameTile::hoverValue() const { return hover_->value(); }

QFont GameTile::nameFont() const {
  const KivoraTheme& theme = KivoraTheme::of(this);
  return (card_ ? theme.text.titleSmall : theme.text.bodyMedium).font();
}

QFont GameTile::sourceFont() const { return KivoraTheme::of(this).text.bodySmall.font(); }

// Rounded up, so that a fraction of a pixel never cuts the texts.
int GameTile::cardHeightFor(int width) const {
  return static_cast<int>(
      std::ceil(registeredGameCardHeight(width, styleLineHeight(nameFont()), styleLineHeight(sourceFont()))));
}

// A card hints at one column without its spacing, 172 - 12 = 160 wide. A row hints at 344 wide and
// 44 high, or 48 on mobile.
QSize GameTile::sizeHint() const {
  const GamesMetrics& m = kGamesMetrics;
  if (card_) return QSize(m.columnPitch - m.gridSpacing, cardHeightFor(m.columnPitch - m.gridSpacing));
  const int minHeight = KivoraContext(this).mobile() ? m.phoneRowMinHeight : m.rowMinHeight;
  return QSize(m.columnPitch * 2, minHeight);
}

int GameTile::heightForWidth(int width) const { return card_ ? cardHeightFor(width) : sizeHint().height(); }

// On a card the box is always two lines high, so the source below stays put when the name is
// short. In a row the name gets three quarters of the room: at width 468 without a button, the
// left edge is 8 + 28 + 12 = 48, the room 468 - 48 - 8 - 12 = 400 and the name 300 wide.
QRectF GameTile::nameBox() const {
  const GamesMetrics& m = kGamesMetrics;
  const double button = actionsButton_->isVisible() ? actionsButton_->width() + m.panelSpacing : 0;
  if (card_) {
    const double top = width() * 4.0 / 3 + m.cardTextGap / 2.0;
    return QRectF(m.cardPadding, top, width() - 2 * m.cardPadding - button, 2 * styleLineHeight(nameFont()));
  }
  const double left = m.rowPadding + m.rowCover + m.rowSpacing;
  const double room = std::max(0.0, width() - left - m.rowPadding - button - m.rowSpacing);
  return QRectF(left, 0, room * 3 / 4, height());
}

QRectF GameTile::sourceBox() const {
  const GamesMetrics& m = kGamesMetrics;
  const QRectF name = nameBox();
  if (card_) return QRectF(name.left(), name.bottom(), name.width(), styleLineHeight(sourceFont()));
  // The name has three quarters of the room, so a third of it is the remaining quarter. In the row
  // 468 wide this is 100, from 360 to 460, which leaves the padding of 8.
  const double room = name.width() / 3;
  return QRectF(name.right() + m.rowSpacing, 0, room, height());
}

// Keeps the 4:3 cover share that nameBox also uses; change both together. A card 160 wide gets a
// cover 213 high, with the button centred in the strip beneath. The button is resized first, as
// nameBox reads its width.
void GameTile::place() {
  const GamesMetrics& m = kGamesMetrics;
  const QSize button = actionsButton_->sizeHint();
  actionsButton_->resize(button);
  if (card_) {
    const int coverHeight = static_cast<int>(std::round(width() * 4.0 / 3));
    cover_->setGeometry(0, 0, width(), coverHeight);
    const int textTop = coverHeight;
    actionsButton_->move(width() - m.cardPadding / 2 - button.width(),
                         textTop + (height() - textTop - button.height()) / 2);
  } else {
    cover_->setGeometry(m.rowPadding, (height() - m.rowCover) / 2, m.rowCover, m.rowCover);
    actionsButton_->move(width() - m.rowPadding - button.width(), (height() - button.height()) / 2);
  }
}

void GameTile::resizeEvent(QResizeEvent*) { place(); }

void GameTile::paintEvent(QPaintEvent*) {
  const GamesMetrics& m = kGamesMetrics;
  const KivoraTheme& theme = KivoraTheme::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double t = hover_->value();
  // Half a pixel inwards, so that the border one pixel wide falls on whole pixels and is not
  // clipped at the edge.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(box, m.tileRadius, m.tileRadius);
  p.fillPath(shape, hoverMix(theme.colors.surfaceContainer, theme.colors.surfaceContainerHigh, t));
  p.setPen(QPen(showsFocus() ? theme.focusColor : hoverMix(theme.colors.outline, theme.colors.primary, t),
                showsFocus() ? 2 : 1));
  p.drawPath(shape);

  p.setPen(theme.colors.onSurface);
  const QFont name = nameFont();
  p.setFont(name);
  QRectF nameArea = nameBox();
  // A row's one line sits in the middle of the row.
  if (!card_)
    nameArea = QRectF(nameArea.left(), (height() - styleLineHeight(name)) / 2, nameArea.width(), styleLineHeight(name));
  drawLines(p, game_.name, name, nameArea, card_ ? 2 : 1);
  p.setPen(theme.colors.onSurfaceVariant);
  const QFont source = sourceFont();
  p.setFont(source);
  const QRectF sourceArea = sourceBox();
  p.drawText(sourceArea, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(source).elidedText(source_, Qt::ElideRight, sourceArea.width()));
}

// Starts from the present value, so a pointer that returns during the fade out does not make the
// colours jump.
void GameTile::enterEvent(QEnterEvent*) { hover_->start(KMotion::of(this, kGamesMetrics.hoverMs), hover_->value()); }

void GameTile::leaveEvent(QEvent*) { hover_->reverse(KMotion::of(this, kGamesMetrics.hoverMs)); }

void GameTile::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  if (e->button() == Qt::RightButton) {
    // The event's position is relative to the tile, while openMenuAt expects window coordinates.
    openMenuAt(mapTo(window(), e->position()));
    e->accept();
    return;
  }
  QWidget::mousePressEvent(e);
}

void GameTile::contextMenuEvent(QContextMenuEvent* e) {
  // The menu key and Shift+F10 arrive here as keyboard context menus; a
  // right click already opened the menu on its press.
  if (e->reason() == QContextMenuEvent::Keyboard) {
    if (menuAvailable()) openMenu();
    e->accept();
    return;
  }
  // Accepted although nothing opens, or the event would go on to the parent widget.
  e->accept();
}

void GameTile::keyPressEvent(QKeyEvent* e) {
  // Compared for equality, so Ctrl+Shift+F10 does not count.
  const bool shiftF10 = e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier;
  if (e->key() == Qt::Key_Menu || shiftF10) {
    if (menuAvailable()) openMenu();
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

// Brings keyboardFocus_ up to date before the repaint, since showsFocus needs both it and the real
// focus for the ring.
void GameTile::focusInEvent(QFocusEvent* e) {
  followKeyboardFocus(keyboardFocus_, *e, *this);
  update();
  QWidget::focusInEvent(e);
}

void GameTile::focusOutEvent(QFocusEvent* e) {
  followKeyboardFocus(keyboardFocus_, *e, *this);
  update();
  QWidget::focusOutEvent(e);
}

}  // namespace kivora
