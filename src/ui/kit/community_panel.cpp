#include "ui/kit/community_panel.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/kivora_dialog.h"

namespace kivora {

namespace {

// The title over the scrolling content.
QWidget* panelColumn(QWidget* context, const QString& title, QWidget* content, int maxHeight) {
  const KCommunityPanelMetrics& m = kCommunityPanelMetrics;
  auto* column = new QWidget;
  column->setObjectName(QStringLiteral("community-panel"));
  auto* v = new QVBoxLayout(column);
  v->setContentsMargins(m.padding, m.padding, m.padding, m.padding);
  v->setSpacing(m.titleGap);
  auto* heading = new QLabel(title, column);
  heading->setObjectName(QStringLiteral("community-panel-title"));
  heading->setFont(KivoraTheme::of(context).text.titleMedium.font());
  setThemedTextColor(heading, [](const KivoraTheme& t) { return t.colors.onSurface; });
  v->addWidget(heading);
  auto* scroll = new QScrollArea(column);
  scroll->setObjectName(QStringLiteral("community-panel-scroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(content);
  v->addWidget(scroll, 1);
  // As tall as the content needs, within the window's share.
  const int wanted = content->sizeHint().height() + heading->sizeHint().height() + m.titleGap + 2 * m.padding + 4;
  column->setFixedHeight(std::min(wanted, maxHeight));
  return column;
}

}  // namespace

QCoro::Task<std::optional<std::any>> showCommunityPanel(QWidget* context, CommunityPanelBuilder content, QString titleKey,
                                                        std::optional<QRectF> anchor) {
  if (!context) co_return std::nullopt;
  const KCommunityPanelMetrics& m = kCommunityPanelMetrics;
  const QString title = KivoraContext(context).hasApp() ? KivoraContext(context).t(titleKey) : titleKey;
  QPointer<QWidget> view(context);
  const int maxHeight = int(context->window()->height() * m.heightShare);
  if (desktopPopovers(context)) {
    const QRectF at = anchor ? *anchor : anchorRectOf(context);
    KMenuBuilder builder = [view, content, title, maxHeight](KMenuHost& host) -> QWidget* {
      QPointer<KMenuHost> owner(&host);
      QWidget* body = content([owner](std::any value) {
        if (owner) owner->close(std::move(value));
      });
      QWidget* column = panelColumn(view ? view.data() : &host, title, body, maxHeight);
      const int width = std::min(m.maxWidth, std::max(body->sizeHint().width() + 2 * m.padding, m.maxWidth));
      auto* panel = new KMenuPanel({column}, width, 0);
      panel->setObjectName(QStringLiteral("community-panel-popover"));
      panel->setMaximumPanelHeight(maxHeight);
      return panel;
    };
    AnchoredMenuOptions o;
    o.placement = KMenuPlacement::above;
    QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(context, at, std::move(builder), o);
    std::optional<std::any> result = co_await std::move(shown);
    co_return result;
  }
  KDialogBuilder builder = [view, content, title, maxHeight](KDialogHost& dialog) -> QWidget* {
    QPointer<KDialogHost> owner(&dialog);
    QWidget* body = content([owner](std::any value) {
      if (owner) owner->close(std::move(value));
    });
    QWidget* column = panelColumn(view ? view.data() : &dialog, title, body, maxHeight);
    column->setObjectName(QStringLiteral("community-panel-sheet"));
    column->setAttribute(Qt::WA_StyledBackground);
    setThemedStyleSheet(column, [](const KivoraTheme& t) {
      return QStringLiteral("#community-panel-sheet { background: %1; border-radius: %2px; }")
          .arg(cssColor(KivoraSurfaces::ofTheme(t).high))
          .arg(t.components.dialogRadius);
    });
    const int width = view ? std::min(kCommunityPanelMetrics.sheetWidth, view->window()->width() - 16)
                           : kCommunityPanelMetrics.sheetWidth;
    column->setFixedWidth(width);
    return column;
  };
  QCoro::Task<std::optional<std::any>> shown = showKivoraDialog(std::move(builder), context);
  std::optional<std::any> result = co_await std::move(shown);
  co_return result;
}

QString communityText(const std::function<QString(const QString&)>& t, const QString& key,
                      const QList<std::pair<QString, QString>>& values) {
  QString text = t ? t(key) : key;
  for (const auto& [name, value] : values) text.replace(u'{' + name + u'}', value);
  return text;
}

}  // namespace kivora
