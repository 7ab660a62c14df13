/*
 * Draws connection quality as three bars and opens the details panel for a participant. Readings
 * run from ConnectionSources through connectionLoader, which remembers the session of that moment,
 * to readConnectionFor, which compares it with the running session before and after the wait. The
 * badge's tip and showCallConnection each wrap such a reader in a ConnectionDetails, while a press
 * on the badge goes out through the open callback. The signal bars and the indicator share one
 * painter but take their bar counts and colours from different rules.
 */
#include "ui/call/call_connection.h"

#include <QPainter>
#include <QScrollArea>

#include "ui/call/connection_rules.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/k_tip.h"
#include "ui/kit/kivora_dialog.h"

namespace kivora {

namespace {

// The parameters are taken by value so that they live in the coroutine's frame across the wait;
// current refers to those copies, not to the caller's variables.
QCoro::Task<std::optional<ConnectionReading>> readConnectionFor(ConnectionSources sources, QString participantId,
                                                      ConnectionSession bound) {
  const auto current = [&sources, &bound] { return sources.session && sources.session() == bound; };
  // Without a session source current() is false, so the answer is none. A session with neither a
  // call nor a voice channel has nothing to read either.
  if (!current() || (!bound.callId && !bound.voiceChannelId)) co_return std::nullopt;
  std::optional<ConnectionReading> reading;
  // A call id wins when both ids are set; the voice source is asked only without one.
  const ConnectionReadingOf& source = bound.callId ? sources.call : sources.voice;
  if (!source) co_return std::nullopt;
  QCoro::Task<std::optional<ConnectionReading>> pending = source(participantId);
  reading = co_await std::move(pending);
  // The session may have changed during the wait, and a figure that belongs to the former one is
  // dropped here.
  if (!current()) co_return std::nullopt;
  co_return reading;
}

// Bars with an index below active get the full colour, the others the same colour with its alpha
// multiplied by faint: with active 2, bars 0 and 1 are full and bar 2 is faint, and with 0 all
// three are faint. They stand on a common bottom edge, placed so that bar 2 is centred vertically
// in the area.
void paintConnectionBars(QPainter& p, const QRectF& area, int active, const QColor& color, double barWidth, double gap,
               double faint) {
  const double total = 3 * barWidth + 2 * gap;
  double x = area.center().x() - total / 2;
  const double bottom = area.center().y() + connectionBarHeight(2) / 2;
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 3; ++i) {
    QColor c = color;
    if (i >= active) c.setAlphaF(static_cast<float>(color.alphaF() * faint));
    p.setBrush(c);
    const double h = connectionBarHeight(i);
    p.drawRoundedRect(QRectF(x, bottom - h, barWidth, h), kConnectionMetrics.barRadius, kConnectionMetrics.barRadius);
    x += barWidth + gap;
  }
}

}  // namespace

ConnectionReader connectionLoader(ConnectionSources sources, QString participantId) {
  // The session is read before sources is moved into the lambda below; reading it afterwards would
  // ask an emptied object. With no session source the bound value is a default one, and the reader
  // answers none.
  const ConnectionSession bound = sources.session ? sources.session() : ConnectionSession{};
  return [sources = std::move(sources), participantId = std::move(participantId), bound] {
    // Each call hands copies to the coroutine, so the reader can be called again and a pending
    // reading does not depend on the reader staying alive.
    return readConnectionFor(sources, participantId, bound);
  };
}

// ---- signal bars ------------------------------------------------------------

ConnectionSignal::ConnectionSignal(QString quality, QString label, std::function<void()> onTap, bool large,
                                   QWidget* parent)
    : QAbstractButton(parent), quality_(std::move(quality)), large_(large) {
  setObjectName(QStringLiteral("connection-signal"));
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  // During construction this uses the large_ value passed in. A subclass that changes large_ later
  // has to fix the size again, as the badge does.
  setFixedSize(sizeHint());
  if (onTap) connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
}

int ConnectionSignal::bars() const { return signalBars(quality_); }

QColor ConnectionSignal::barColor() const {
  return signalColor(bars(), KivoraTheme::of(this).colors, KivoraSurfaces::of(this));
}

QSize ConnectionSignal::sizeHint() const {
  const int side = qRound(large_ ? kConnectionMetrics.barTargetLarge : kConnectionMetrics.barTarget);
  return QSize(side, side);
}

void ConnectionSignal::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The highlight is painted first so that the bars lie on top of it; keyboard focus shows it as
  // well as the pointer.
  if (hasFocus() || underMouse()) {
    QColor hover = KivoraTheme::of(this).hoverColor;
    p.setPen(Qt::NoPen);
    p.setBrush(hover);
    p.drawRoundedRect(QRectF(rect()), kConnectionMetrics.barTargetRadius, kConnectionMetrics.barTargetRadius);
  }
  const ConnectionMetrics& m = kConnectionMetrics;
  paintConnectionBars(p, QRectF(rect()), bars(), barColor(), m.barWidth, 2 * m.barSide, m.faintBars);
}

// ---- badge ------------------------------------------------------------------

namespace {

// The empty check matters because a default session has an empty userId, which an empty
// participant id would otherwise match and be named as the user's own. Without a text lookup the
// given name stays.
QString connectionBadgeName(const ConnectionBadgeDeps& deps, const QString& participantId, const QString& name) {
  const ConnectionSession session = deps.sources.session ? deps.sources.session() : ConnectionSession{};
  if (!participantId.isEmpty() && participantId == session.userId && deps.text)
    return deps.text(QStringLiteral("yourConnection"));
  return name;
}

}  // namespace

// The base is built with no label, no tap handler and the small size; the body then replaces the
// name and size and connects its own press handler.
CallConnectionBadge::CallConnectionBadge(const ConnectionBadgeDeps& deps, QString participantId, QString name,
                                         QString quality, QWidget* parent)
    : ConnectionSignal(std::move(quality), QString(), {}, false, parent),
      shownName_(connectionBadgeName(deps, participantId, name)) {
  setObjectName(QStringLiteral("call-connection-badge"));
  large_ = KivoraTheme::of(parent).mobileMarker;
  setFixedSize(sizeHint());
  const QString details = deps.text ? deps.text(QStringLiteral("connectionDetails")) : QString();
  setAccessibleName(shownName_ + QStringLiteral(" · ") + details);
  // The callback and the id are copied, so deps need not outlive the constructor.
  connect(this, &QAbstractButton::clicked, this, [this, open = deps.open, participantId] {
    if (open) open(this, participantId, shownName_);
  });
  // The tip holds a live panel: it reads only while the tip is shown.
  QPointer<CallConnectionBadge> self(this);
  // The loader is made inside the factory, so its session is the one running when the tip's
  // content is built, not when the badge was. The QPointer covers a factory that runs after the
  // badge is gone.
  KTip::attachContent(this, [self, sources = deps.sources, text = deps.text, participantId]() -> QWidget* {
    if (!self) return nullptr;
    auto* panel = new ConnectionDetails(connectionLoader(sources, participantId), self->shownName_, text, self);
    panel->setFixedWidth(qRound(kConnectionMetrics.tipWidth));
    return panel;
  });
}

// ---- indicator --------------------------------------------------------------

ConnectionIndicator::ConnectionIndicator(QString quality, QString path, TextLookup text, QWidget* parent)
    : QAbstractButton(parent), quality_(std::move(quality)), path_(std::move(path)), text_(std::move(text)) {
  setObjectName(QStringLiteral("connection-indicator"));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(labelText());
  connect(this, &QAbstractButton::clicked, this, [this] {
    expanded_ = !expanded_;
    // The second line changes sizeHint, so the layout has to ask for it again; update alone would
    // repaint within the old size.
    updateGeometry();
    update();
  });
}

void ConnectionIndicator::setQuality(QString quality, QString path) {
  quality_ = std::move(quality);
  path_ = std::move(path);
  // The spoken name is derived from the quality and would otherwise keep the previous word.
  setAccessibleName(labelText());
  updateGeometry();
  update();
}

int ConnectionIndicator::bars() const { return indicatorLook(quality_, KivoraTheme::of(this).colors).bars; }
QColor ConnectionIndicator::color() const { return indicatorLook(quality_, KivoraTheme::of(this).colors).color; }

QString ConnectionIndicator::labelText() const {
  const QString key = indicatorLook(quality_, KivoraTheme::of(this).colors).labelKey;
  return text_ ? text_(key) : key;
}

QString ConnectionIndicator::pathText() const {
  const QString key = indicatorPathKey(path_);
  return text_ ? text_(key) : key;
}

// These sums mirror paintEvent and must change together with it: a margin of 2 on each side (the 4
// added at the end), 6 between bars and word, and 2 between the lines. A label 50 wide therefore
// gives bars + 60 while folded; unfolded, the path text counts only if it is wider than the first
// line.
QSize ConnectionIndicator::sizeHint() const {
  const KivoraTheme& theme = KivoraTheme::of(this);
  const QFontMetrics label(theme.text.labelMedium.withSize(kConnectionMetrics.indicatorLabelSize).font());
  const QFontMetrics small(theme.text.bodySmall.font());
  const ConnectionMetrics& m = kConnectionMetrics;
  const int bars = qRound(3 * m.indicatorBarWidth + 2 * m.indicatorBarGap);
  int w = bars + 6 + label.horizontalAdvance(labelText());
  int h = std::max(qRound(connectionBarHeight(2)), label.height());
  if (expanded_) {
    w = std::max(w, small.horizontalAdvance(pathText()));
    h += small.height() + 2;
  }
  return QSize(w + 4, h + 4);
}

void ConnectionIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  const IndicatorLook look = indicatorLook(quality_, theme.colors);
  const ConnectionMetrics& m = kConnectionMetrics;
  const QFont labelFont = theme.text.labelMedium.withSize(m.indicatorLabelSize).font();
  // This has to be the same line height as in sizeHint, since the path text is placed below it.
  const int lineHeight = std::max(qRound(connectionBarHeight(2)), QFontMetrics(labelFont).height());
  const double barsWidth = 3 * m.indicatorBarWidth + 2 * m.indicatorBarGap;
  paintConnectionBars(p, QRectF(2, 2, barsWidth, lineHeight), look.bars, look.color, m.indicatorBarWidth, m.indicatorBarGap,
            m.indicatorFaintBars);
  p.setPen(look.color);
  p.setFont(labelFont);
  p.drawText(QRectF(2 + barsWidth + 6, 2, width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, labelText());
  if (expanded_) {
    p.setPen(theme.colors.onSurfaceVariant);
    p.setFont(theme.text.bodySmall.font());
    p.drawText(QRectF(2, 2 + lineHeight + 2, width(), height()), Qt::AlignLeft | Qt::AlignTop, pathText());
  }
}

// ---- opening the panel ------------------------------------------------------

QCoro::Task<void> showCallConnection(QWidget* context, ConnectionSources sources, TextLookup text,
                                     std::optional<QString> participantId, std::optional<QString> name) {
  if (!context) co_return;
  const ConnectionSession session = sources.session ? sources.session() : ConnectionSession{};
  // With no id given this is the signed-in user; if that is empty too, nothing opens.
  const QString participant = participantId.value_or(session.userId);
  if (participant.isEmpty()) co_return;
  const QString shownName = name.value_or(text ? text(QStringLiteral("yourConnection")) : QString());
  ConnectionReader reader = connectionLoader(std::move(sources), participant);
  // The builder holds its own copies of reader, name and texts. The scroll area takes ownership of
  // the details panel through setWidget, so the two are deleted together.
  const auto panelIn = [reader, shownName, text](QWidget* parent, int maxHeight) -> QWidget* {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(new ConnectionDetails(reader, shownName, text, parent));
    scroll->setMaximumHeight(maxHeight);
    return scroll;
  };
  QWidget* window = context->window();
  const int maxHeight = qRound(window->height() * kConnectionMetrics.maxHeightShare);
  if (desktopPopovers(context)) {
    KMenuBuilder menu = [panelIn, maxHeight](KMenuHost& host) -> QWidget* {
      return new KMenuPanel({panelIn(&host, maxHeight)}, qRound(kConnectionMetrics.panelWidth));
    };
    QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(context, anchorRectOf(context), std::move(menu));
    co_await std::move(shown);
    // Returning here keeps the bottom sheet from opening once the popover has closed.
    co_return;
  }
  KDialogBuilder sheet = [panelIn, maxHeight](KDialogHost& host) -> QWidget* { return panelIn(&host, maxHeight); };
  QCoro::Task<std::optional<std::any>> shown =
      showKivoraDialog(std::move(sheet), context, true, KDialogPlacement::bottomSheet);
  co_await std::move(shown);
}

}  // namespace kivora
