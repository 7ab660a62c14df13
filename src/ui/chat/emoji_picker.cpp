/*
 * Asks the user for one emoji and resumes the caller with it, or with nothing when none was
 * chosen. The desktop layout uses a popover at the anchor, other layouts a dialog; both show the
 * same grid, whose callback closes its host with the choice.
 */
#include "ui/chat/emoji_picker.h"

#include <any>

#include "ui/chat/chat_metrics.h"
#include "ui/design/kivora_context.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/kivora_dialog.h"

namespace kivora {

QCoro::Task<std::optional<QString>> emojiPicker(QWidget* context, EmojiGridSource source,
                                                std::optional<QRectF> anchor) {
  if (!context) co_return std::nullopt;
  const ChatPanelMetrics& m = kChatPanelMetrics;
  if (desktopPopovers(context)) {
    const QRectF at = anchor.value_or(anchorRectOf(context));
    // The source is captured by value, so the builder does not rely on this function's parameter.
    KMenuBuilder builder = [source](KMenuHost& host) -> QWidget* {
      // The panel's padding on both sides comes off, so grid and padding together fill the
      // popover's width.
      auto* grid = new EmojiGrid(kChatPanelMetrics.emojiWidth - 2 * kMenuMetrics.panelPadding, source,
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
  KDialogBuilder builder = [title, source, width = m.emojiDialogWidth](KDialogHost& d) -> QWidget* {
    // The value passed to close has to be a QString, the type the dialog is asked to return.
    auto* grid = new EmojiGrid(width, source, [&d](QString emoji) { d.close(std::any(emoji)); });
    return kDialogCard(d, title, false, grid, {});
  };
  QCoro::Task<std::optional<QString>> shown = kivoraDialog<QString>(std::move(builder), context);
  std::optional<QString> emoji = co_await std::move(shown);
  co_return emoji;
}

}  // namespace kivora
