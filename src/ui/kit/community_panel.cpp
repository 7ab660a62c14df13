/*
 * Shows caller-built content either in a card anchored above a view or in a mobile sheet, and
 * completes with the value the content closes it with. showCommunityPanel chooses the form,
 * measures the window and hands over a builder; the builder gives the content a close function
 * tied to its host. Both forms share the padded scroll area, but the card draws its own title
 * while the sheet is handed one. A separate helper fills named placeholders in translated text.
 */
#include "ui/kit/community_panel.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/design/k_text_size.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/mobile_sheet.h"

namespace kivora {

namespace {

// The content in a vertically scrolling area with the panel's room on
// every side.
QScrollArea* scrollingContent(QWidget* content) {
  const int pad = kCommunityPanelMetrics.padding;
  auto* inner = new QWidget;
  inner->setObjectName(QStringLiteral("community-panel-content"));
  inner->setAttribute(Qt::WA_TranslucentBackground);
  auto* v = new QVBoxLayout(inner);
  v->setContentsMargins(pad, pad, pad, pad);
  v->setSpacing(0);
  v->addWidget(content);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("community-panel-scroll"));
  // The inner widget follows the viewport's width, so content wraps to the panel instead of
  // needing the horizontal bar that is turned off below.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setAttribute(Qt::WA_TranslucentBackground);
  scroll->viewport()->setAutoFillBackground(false);
  // The keyboard goes to the content's controls, not to the area.
  scroll->setFocusPolicy(Qt::NoFocus);
  // The scroll area takes ownership of the inner widget, and with it of the content in its layout.
  scroll->setWidget(inner);
  return scroll;
}

// The desktop panel: a raised card in the high surface with a rounded
// border, the title over the scrolling content; as tall as the content up
// to its share of the window, then the content scrolls under the title.
class CommunityPanelCard : public QWidget {
 public:
  CommunityPanelCard(QWidget* context, const QString& title, QWidget* content, int width, int maxHeight)
      : width_(width), maxHeight_(maxHeight) {
    const KCommunityPanelMetrics& m = kCommunityPanelMetrics;
    setObjectName(QStringLiteral("community-panel"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 80));
    // Offset and blur both derive from the elevation: 8 would give an offset of 4 and a blur
    // radius of 16.
    shadow->setOffset(0, m.elevation / 2.0);
    shadow->setBlurRadius(2.0 * m.elevation);
    setGraphicsEffect(shadow);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    heading_ = new QLabel(title, this);
    heading_->setObjectName(QStringLiteral("community-panel-title"));
    heading_->setTextFormat(Qt::PlainText);
    heading_->setWordWrap(true);
    heading_->setContentsMargins(m.titleSide, m.titleTop, m.titleSide, m.titleBottom);
    // The font is resolved from the context because the card has no parent yet from which to find
    // a theme or text scale.
    heading_->setFont(KivoraTheme::of(context).text.titleMedium.font(KTextScaler::of(context)));
    setThemedTextColor(heading_, [](const KivoraTheme& t) { return t.colors.onSurface; });
    v->addWidget(heading_);
    scroll_ = scrollingContent(content);
    scroll_->setParent(this);
    // The stretch gives the content all the height the title leaves, so a capped card shortens the
    // scrolling part.
    v->addWidget(scroll_, 1);
    setFixedWidth(width_);
  }

  // The menu's natural size: a title of 50 over a body of 700 with a limit of 600 gives 600,
  // leaving 550 in which the body scrolls.
  QSize sizeHint() const override {
    const QWidget* inner = scroll_->widget();
    // Wrapped content has a height that depends on the width, so the plain hint is used just for
    // content without that dependence. Both include the padding.
    const int body = inner->hasHeightForWidth() ? inner->heightForWidth(width_) : inner->sizeHint().height();
    return QSize(width_, std::min(heading_->heightForWidth(width_) + body, maxHeight_));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const KivoraSurfaces surfaces = KivoraSurfaces::of(this);
    const double r = kCommunityPanelMetrics.radius;
    QPainterPath shape;
    // The half-pixel inset centres the 1-pixel border on whole pixels and keeps it inside the
    // widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    p.fillPath(shape, surfaces.high);
    p.setPen(QPen(surfaces.line, 1));
    p.drawPath(shape);
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    // The content is clipped to the rounded shape.
    const double r = kCommunityPanelMetrics.radius;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), r, r);
    QWidget* viewport = scroll_->viewport();
    const QPoint offset = viewport->mapTo(this, QPoint(0, 0));
    // A mask is read in the viewport's own coordinates, while the shape is in the card's. If the
    // viewport starts at y = 50, the shape moves up by 50, so the lower corners are cut and the
    // edge under the title stays straight.
    viewport->setMask(QRegion(shape.toFillPolygon().toPolygon()).translated(-offset));
  }

 private:
  QLabel* heading_;
  QScrollArea* scroll_;
  int width_;
  // Fixed when the panel opens; resizing the window afterwards doesn't change it.
  int maxHeight_;
};

}  // namespace

QCoro::Task<std::optional<std::any>> showCommunityPanel(QWidget* context, CommunityPanelBuilder content,
                                                        QString titleKey, std::optional<QRectF> anchor) {
  if (!context || !context->window()) co_return std::nullopt;
  const KCommunityPanelMetrics& m = kCommunityPanelMetrics;
  const QString title = KivoraContext(context).hasApp() ? KivoraContext(context).t(titleKey) : titleKey;
  // The view may be destroyed before the builder runs, so the builder checks this guarded pointer
  // instead of holding a raw one.
  QPointer<QWidget> view(context);
  if (desktopPopovers(context)) {
    // A given anchor wins and must be in window coordinates, like the rectangle that anchorRectOf
    // returns.
    const QRectF at = anchor ? *anchor : anchorRectOf(context);
    const int maxHeight = int(context->window()->height() * m.heightShare);
    // A window narrower than the panel's widest size narrows the panel to fit.
    const int width = std::min(m.maxWidth, context->window()->width());
    KMenuBuilder builder = [view, content, title, maxHeight, width](KMenuHost& host) -> QWidget* {
      // Content may keep its close function longer than the host lives; the guarded pointer turns
      // a late call into nothing.
      QPointer<KMenuHost> owner(&host);
      QWidget* body = content([owner](std::any value) {
        if (owner) owner->close(std::move(value));
      });
      // If the view has gone, the host supplies the theme and text scale instead.
      return new CommunityPanelCard(view ? view.data() : &host, title, body, width, maxHeight);
    };
    AnchoredMenuOptions o;
    o.placement = KMenuPlacement::above;
    QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(context, at, std::move(builder), o);
    std::optional<std::any> result = co_await std::move(shown);
    co_return result;
  }
  KMobileSheetBuilder body = [content](KDialogHost& sheet) -> QWidget* {
    QPointer<KDialogHost> owner(&sheet);
    // No card here: the sheet gets the title separately, and the content goes straight into the
    // scroll area.
    return scrollingContent(content([owner](std::any value) {
      if (owner) owner->close(std::move(value));
    }));
  };
  QCoro::Task<std::optional<std::any>> shown = showMobileSheet(context, title, std::move(body));
  std::optional<std::any> result = co_await std::move(shown);
  co_return result;
}

QString communityText(const std::function<QString(const QString&)>& t, const QString& key,
                      const QList<std::pair<QString, QString>>& values) {
  // Without a translator the key itself serves as the text. Each entry then replaces every
  // occurrence of its name in braces: with a = "{b}" followed by b = "x", "{a}" becomes "{b}" and
  // then "x". Placeholders that no entry names stay visible.
  QString text = t ? t(key) : key;
  // In the list's order: a value holding a later entry's placeholder is
  // filled in by that entry too.
  for (const auto& [name, value] : values) text.replace(u'{' + name + u'}', value);
  return text;
}

}  // namespace kivora
