#include "ui/chat/emoji_picker.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <any>

#include "ui/chat/chat_metrics.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/kivora_dialog.h"

namespace kivora {

const QStringList& emojiGridChoices() {
  static const QStringList choices = [] {
    QStringList out;
    const char32_t codes[] = {
        0x1F44D, 0x1F49B, 0x1F602, 0x1F525, 0x1F389, 0x1F440, 0x2764,  0x1F60D, 0x1F62E, 0x1F622, 0x1F621, 0x1F64F,
        0x1F44F, 0x1F64C, 0x1F4AF, 0x2705,  0x1F44B, 0x1F914, 0x1F605, 0x1F60A, 0x1F60E, 0x1F973, 0x1F929, 0x1F634,
        0x1F631, 0x1F92F, 0x1F97A, 0x1F62D, 0x1F60F, 0x1F643, 0x1F609, 0x1F917, 0x1F44C, 0x1F44E, 0x1F4AA, 0x1F91D,
        0x1F680, 0x2B50,  0x1F31F, 0x26A1,  0x1F308, 0x1F340, 0x1F355, 0x2615,  0x1F382, 0x1F381, 0x1F3AE, 0x1F3B5,
        0x1F4A1, 0x1F4DD, 0x1F4CC, 0x1F514, 0x1F512, 0x1F6A9, 0x2728,  0x1F48E, 0x1F436, 0x1F431, 0x1F98A, 0x1F43C,
    };
    for (char32_t c : codes) out << QString::fromUcs4(&c, 1);
    return out;
  }();
  return choices;
}

EmojiGrid::EmojiGrid(int width, std::function<void(QString)> chosen, QWidget* parent)
    : QWidget(parent), width_(width), chosen_(std::move(chosen)) {
  setObjectName(QStringLiteral("emoji-grid"));
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

int EmojiGrid::columns() const { return std::max(1, int(width_ / kChatPanelMetrics.emojiCell)); }

QSize EmojiGrid::sizeHint() const {
  const int rows = (int(emojiGridChoices().size()) + columns() - 1) / columns();
  return QSize(width_, int(rows * kChatPanelMetrics.emojiCell));
}

QRect EmojiGrid::cellOf(const QString& emoji) const {
  const int i = int(emojiGridChoices().indexOf(emoji));
  if (i < 0) return QRect();
  const int cell = int(kChatPanelMetrics.emojiCell);
  return QRect((i % columns()) * cell, (i / columns()) * cell, cell, cell);
}

int EmojiGrid::indexAt(QPoint p) const {
  const int cell = int(kChatPanelMetrics.emojiCell);
  if (p.x() < 0 || p.y() < 0) return -1;
  const int col = p.x() / cell;
  if (col >= columns()) return -1;
  const int i = (p.y() / cell) * columns() + col;
  return i < emojiGridChoices().size() ? i : -1;
}

void EmojiGrid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QStringList& all = emojiGridChoices();
  QFont f = font();
  f.setPixelSize(int(kChatPanelMetrics.emojiGlyph));
  p.setFont(f);
  for (int i = 0; i < all.size(); ++i) {
    const QRect cell = cellOf(all[i]);
    if (i == hovered_) {
      QPainterPath path;
      path.addRoundedRect(QRectF(cell).adjusted(2, 2, -2, -2), 6, 6);
      p.fillPath(path, KivoraSurfaces::of(this).highest);
    }
    p.setPen(KivoraTheme::of(this).colors.onSurface);
    p.drawText(cell, Qt::AlignCenter, all[i]);
  }
}

void EmojiGrid::mouseMoveEvent(QMouseEvent* e) {
  const int i = indexAt(e->position().toPoint());
  if (i != hovered_) {
    hovered_ = i;
    update();
  }
}

void EmojiGrid::leaveEvent(QEvent*) {
  hovered_ = -1;
  update();
}

void EmojiGrid::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const int i = indexAt(e->position().toPoint());
  if (i >= 0 && chosen_) chosen_(emojiGridChoices()[i]);
}

void EmojiGrid::keyPressEvent(QKeyEvent* e) {
  const int n = int(emojiGridChoices().size());
  int next = hovered_ < 0 ? 0 : hovered_;
  switch (e->key()) {
    case Qt::Key_Right:
      next = std::min(n - 1, next + 1);
      break;
    case Qt::Key_Left:
      next = std::max(0, next - 1);
      break;
    case Qt::Key_Down:
      next = std::min(n - 1, next + columns());
      break;
    case Qt::Key_Up:
      next = std::max(0, next - columns());
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (hovered_ >= 0 && chosen_) chosen_(emojiGridChoices()[hovered_]);
      return;
    default:
      QWidget::keyPressEvent(e);
      return;
  }
  hovered_ = next;
  update();
}

QCoro::Task<std::optional<QString>> emojiPicker(QWidget* context, std::optional<QRectF> anchor) {
  if (!context) co_return std::nullopt;
  const ChatPanelMetrics& m = kChatPanelMetrics;
  if (desktopPopovers(context)) {
    const QRectF at = anchor.value_or(anchorRectOf(context));
    KMenuBuilder builder = [](KMenuHost& host) -> QWidget* {
      auto* grid = new EmojiGrid(kChatPanelMetrics.emojiWidth - 2 * kMenuMetrics.panelPadding,
                                 [&host](QString emoji) { host.close(std::any(emoji)); });
      auto* panel = new KMenuPanel({grid}, kChatPanelMetrics.emojiWidth);
      panel->setObjectName(QStringLiteral("emoji-popover"));
      return panel;
    };
    AnchoredMenuOptions o;
    o.placement = KMenuPlacement::above;
    o.alignEnd = true;
    // A picker opened from a menu row stands over that menu.
    o.dismissCurrent = false;
    QCoro::Task<std::optional<QString>> shown = showAnchoredMenu<QString>(context, at, std::move(builder), o);
    std::optional<QString> emoji = co_await std::move(shown);
    co_return emoji;
  }
  const QString title = KivoraContext(context).t(QStringLiteral("reaction"));
  KDialogBuilder builder = [title, width = m.emojiDialogWidth](KDialogHost& d) -> QWidget* {
    auto* grid = new EmojiGrid(width, [&d](QString emoji) { d.close(std::any(emoji)); });
    return kDialogCard(d, title, false, grid, {});
  };
  QCoro::Task<std::optional<QString>> shown = kivoraDialog<QString>(std::move(builder), context);
  std::optional<QString> emoji = co_await std::move(shown);
  co_return emoji;
}

}  // namespace kivora
