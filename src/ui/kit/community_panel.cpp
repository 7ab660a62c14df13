#include "ui/kit/community_panel.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/design/kivora_context.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/kivora_dialog.h"

namespace kivora {

QString fillPlaceholders(QString text, const QHash<QString, QString>& values) {
  // One pass over the text: a value that itself holds "{name}" stays as it is.
  QString out;
  out.reserve(text.size());
  qsizetype i = 0;
  while (i < text.size()) {
    if (text.at(i) == QLatin1Char('{')) {
      const qsizetype close = text.indexOf(QLatin1Char('}'), i + 1);
      if (close > i) {
        const QString name = text.mid(i + 1, close - i - 1);
        const auto it = values.constFind(name);
        if (it != values.constEnd()) {
          out += *it;
          i = close + 1;
          continue;
        }
      }
    }
    out += text.at(i);
    ++i;
  }
  return out;
}

QString communityText(const QWidget* context, const QString& key, const QHash<QString, QString>& values) {
  KivoraContext ctx(context);
  return fillPlaceholders(ctx.hasApp() ? ctx.t(key) : key, values);
}

namespace {

QWidget* panelColumn(QWidget* context, const QString& title, QWidget* content, bool anchored) {
  const KCommunityPanelMetrics& m = kCommunityPanelMetrics;
  auto* column = new QWidget;
  column->setObjectName(QStringLiteral("community-panel"));
  auto* v = new QVBoxLayout(column);
  v->setContentsMargins(anchored ? m.padding : 0, anchored ? m.padding : 0, anchored ? m.padding : 0,
                        anchored ? m.padding : 0);
  v->setSpacing(m.titleGap);
  if (anchored) {
    auto* heading = new QLabel(title, column);
    heading->setObjectName(QStringLiteral("community-panel-title"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setFont(KivoraTheme::of(context).text.titleMedium.font());
    setThemedTextColor(heading, [](const KivoraTheme& t) { return t.colors.onSurface; });
    v->addWidget(heading);
  }
  auto* scroll = new QScrollArea(column);
  scroll->setObjectName(QStringLiteral("community-panel-scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->setAttribute(Qt::WA_TranslucentBackground);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setWidget(content);
  content->setAttribute(Qt::WA_TranslucentBackground);
  const QWidget* window = context->window();
  const int tallest = int(window->height() * m.maxHeightShare);
  // The panel is as tall as its content up to the limit, then scrolls.
  scroll->setMinimumHeight(std::min(content->sizeHint().height(), std::max(0, tallest - 2 * m.padding - 40)));
  scroll->setMaximumHeight(std::max(0, tallest - 2 * m.padding - 40));
  v->addWidget(scroll, 1);
  return column;
}

}  // namespace

QCoro::Task<std::optional<std::any>> showCommunityPanel(QWidget* context, CommunityPanelBuilder builder,
                                                        QString titleKey, std::optional<QRectF> anchor) {
  if (!context || !context->window()) co_return std::nullopt;
  KivoraContext ctx(context);
  const QString title = ctx.hasApp() ? ctx.t(titleKey) : titleKey;
  QPointer<QWidget> view(context);
  if (desktopPopovers(context)) {
    const QRectF at = anchor ? *anchor : anchorRectOf(context);
    KMenuBuilder menu = [view, builder, title](KMenuHost&) -> QWidget* {
      QWidget* content = builder();
      const int width = std::min(kCommunityPanelMetrics.maxWidth, view ? view->window()->width() : 0);
      return new KMenuPanel({panelColumn(view, title, content, true)}, width, 0);
    };
    AnchoredMenuOptions o;
    o.placement = KMenuPlacement::above;
    QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(context, at, std::move(menu), o);
    std::optional<std::any> result = co_await std::move(shown);
    co_return result;
  }
  KDialogBuilder dialog = [view, builder, title](KDialogHost& d) -> QWidget* {
    QWidget* content = builder();
    return kDialogCard(d, title, false, panelColumn(view ? view.data() : &d, title, content, false), {});
  };
  QCoro::Task<std::optional<std::any>> shown = showKivoraDialog(std::move(dialog), context);
  std::optional<std::any> result = co_await std::move(shown);
  co_return result;
}

void closeCommunityPanel(QWidget* view, std::optional<std::any> value) {
  if (KMenuHost* host = KMenuHost::of(view)) {
    host->close(std::move(value));
    return;
  }
  for (QWidget* w = view; w; w = w->parentWidget()) {
    if (auto* dialog = qobject_cast<KDialogHost*>(w)) {
      dialog->close(std::move(value));
      return;
    }
  }
}

}  // namespace kivora
