/*
 * Fetches the pinned messages of the open channel and shows them as a scrolling list of message
 * tiles, in an anchored menu or a dialog depending on the window. The button starts showPins as a
 * detached task; showPins puts the deps in shared storage and gives the chosen surface a builder,
 * which calls pinsColumn. The column stands at once with its header, while its list waits for
 * loadPins. The channel is read when the column is built, so a later switch does not change an
 * open list. Closing goes back from the column's icon to its host through a callback.
 */
#include "ui/chat/pins_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <any>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "state/navigation/navigation_area.h"
#include "ui/chat/chat_metrics.h"
#include "ui/chat/message_tile.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/layout/async_content.h"

namespace kivora {

namespace {

// The parameters are copies because the coroutine outlives its caller's statement. A client
// already gone or an empty channel id gives an empty list, the same result as a channel without
// pins; an exception from the request is not caught here and reaches whoever awaits the task.
QCoro::Task<QList<Message>> loadPins(QPointer<HttpApi> api, QString channelId) {
  if (!api || channelId.isEmpty()) co_return QList<Message>();
  QCoro::Task<Json> loading =
      api->request(QStringLiteral("GET"), apiPath({QStringLiteral("channels"), channelId, QStringLiteral("pins")}));
  const Json reply = co_await std::move(loading);
  co_return pinnedMessages(reply);
}

}  // namespace

QList<Message> pinnedMessages(const Json& reply) {
  QList<Message> out;
  for (Json& m : objects(reply)) out << Message(std::move(m));
  return out;
}

QWidget* pinsColumn(ChatDeps deps, bool compact, std::function<void()> close, QWidget* parent) {
  auto* column = new QWidget(parent);
  column->setObjectName(QStringLiteral("pins-column"));
  auto* v = new QVBoxLayout(column);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(4);
  auto* header = new QWidget(column);
  auto* h = new QHBoxLayout(header);
  h->setContentsMargins(12, 8, 8, 8);
  auto* title = new QLabel(deps.texts.t(QStringLiteral("pinned")), header);
  title->setObjectName(QStringLiteral("pins-title"));
  // Neither call in showPins passes a parent, so there the theme is looked up from the column
  // itself.
  title->setFont(KivoraTheme::of(parent ? parent : column).text.titleMedium.font());
  setThemedTextColor(title, [](const KivoraTheme& t) { return t.colors.onSurface; });
  h->addWidget(title, 1);
  KIcon::Options o;
  o.size = kChatPanelMetrics.closeIcon;
  auto* closer = new KIcon(lineIcon(KLineGlyph::close), QStringLiteral("close"), std::move(close), o, header);
  closer->setObjectName(QStringLiteral("pins-close"));
  h->addWidget(closer);
  v->addWidget(header);
  // The loader below works from these two values instead of the navigation state, so running it
  // again asks for the same channel even if the user has moved on. The QPointer turns null if the
  // client is destroyed first.
  const QPointer<HttpApi> api(&deps.api);
  const QString channelId = deps.navigation.channelId();
  // The list is built after the load, maybe long after the caller's deps
  // went: it builds from its own copy.
  auto shared = std::make_shared<ChatDeps>(deps);
  auto* content =
      new AsyncContent<QList<Message>>([api, channelId] { return loadPins(api, channelId); },
                                       [shared, compact](QWidget* context, const QList<Message>& pins) -> QWidget* {
                                         auto* scroll = new QScrollArea(context);
                                         scroll->setObjectName(QStringLiteral("pins-list"));
                                         scroll->setWidgetResizable(true);
                                         scroll->setFrameShape(QFrame::NoFrame);
                                         scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                                         // Made without a parent: setWidget below hands it to the
                                         // scroll area, which then deletes it together with the
                                         // tiles.
                                         auto* list = new QWidget;
                                         auto* rows = new QVBoxLayout(list);
                                         rows->setContentsMargins(0, 0, 0, 0);
                                         rows->setSpacing(0);
                                         for (const Message& m : pins) {
                                           MessageTileInputs inputs;
                                           inputs.compact = compact;
                                           rows->addWidget(new MessageTile(*shared, m, inputs, list));
                                         }
                                         // Takes up the spare height, so a few pins stay at the
                                         // top instead of spreading over the column.
                                         rows->addStretch(1);
                                         scroll->setWidget(list);
                                         return scroll;
                                       },
                                       true, column);
  content->setObjectName(QStringLiteral("pins-content"));
  v->addWidget(content, 1);
  return column;
}

PinsButton::PinsButton(ChatDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  auto* icon = new KIcon(lineIcon(KLineGlyph::pin), QStringLiteral("pinned"), nullptr, this);
  icon->setObjectName(QStringLiteral("header-pins"));
  // Set after construction because the handler needs the icon itself as the anchor.
  icon->setOnPressed([this, icon] { detach(showPins(icon, deps_), "pins"); });
  button_ = icon;
  row->addWidget(icon);
  // The signal reports later changes only, so the closure also runs once by hand to set the
  // visibility for the channel open now.
  auto follow = [this] { setVisible(!deps_.navigation.channelId().isEmpty()); };
  connect(&deps_.navigation.revision(), &ValueSignalBase::changed, this, follow);
  follow();
}

QCoro::Task<void> showPins(QWidget* context, ChatDeps deps) {
  if (!context) co_return;
  const ChatPanelMetrics& m = kChatPanelMetrics;
  auto shared = std::make_shared<ChatDeps>(std::move(deps));
  if (desktopPopovers(context)) {
    // Taken once at opening, with the fraction cut off: at a share of 0.6, a window 901 high gives
    // 540.
    const int height = int(context->window()->height() * m.pinsHeightShare);
    KMenuBuilder builder = [shared, height](KMenuHost& host) -> QWidget* {
      // The close callback sits in a widget and may be called when the host is already gone; the
      // guarded pointer makes that call do nothing.
      QPointer<KMenuHost> owner(&host);
      QWidget* column = pinsColumn(*shared, true, [owner] {
        if (owner) owner->dismiss();
      });
      column->setFixedHeight(height);
      auto* panel = new KMenuPanel({column}, kChatPanelMetrics.pinsWidth);
      panel->setObjectName(QStringLiteral("pins-panel"));
      return panel;
    };
    AnchoredMenuOptions o;
    o.alignEnd = true;
    QCoro::Task<std::optional<std::any>> shown =
        showAnchoredMenuAny(context, anchorRectOf(context), std::move(builder), o);
    co_await std::move(shown);
    co_return;
  }
  KDialogBuilder builder = [shared](KDialogHost& d) -> QWidget* {
    QPointer<KDialogHost> owner(&d);
    QWidget* column = pinsColumn(*shared, false, [owner] {
      if (owner) owner->close(std::nullopt);
    });
    // Replaces the name pinsColumn gave. It has to match the selector in the style sheet below, or
    // the background and the rounded corners are lost.
    column->setObjectName(QStringLiteral("pins-dialog"));
    column->setAttribute(Qt::WA_StyledBackground);
    setThemedStyleSheet(column, [](const KivoraTheme& t) {
      return QStringLiteral("#pins-dialog { background: %1; border-radius: %2px; }")
          .arg(cssColor(KivoraSurfaces::ofTheme(t).high))
          .arg(t.components.dialogRadius);
    });
    column->setFixedSize(kChatPanelMetrics.pinsDialog.toSize());
    return column;
  };
  QCoro::Task<std::optional<std::any>> shown = showKivoraDialog(std::move(builder), context);
  co_await std::move(shown);
}

}  // namespace kivora
