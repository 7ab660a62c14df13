/*
 * Shows the badges the signed-in user holds as a column of tiles beside a detail area for the
 * selected one. The constructor reads the user once, turns it into badge records, builds a tile
 * for each and ends with a refresh. A click on a tile stores that badge's id and refreshes again,
 * so the tiles' checked state and the detail area are both derived from one stored selection. With
 * no badges the detail area stays hidden and just the list column shows. The card is painted by
 * the panel itself, and closing goes through the dialog host found among its parents.
 */
#include "ui/footer/badges_panel.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "state/session/session_area.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_colors.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/kit/kivora_dialog.h"

namespace kivora {

namespace {

// The sizes fit together: the 264-pixel list column less its two 24-pixel insets leaves 216,
// exactly four 48-pixel tiles with three 8-pixel gaps. Changing one of them alone moves the point
// where the tiles wrap.
struct BadgesPanelMetrics {
  int left = 264;
  int inset = 24;
  double title = 20;
  int hintGap = 6;
  int tilesGap = 16;
  int tile = 48;
  double tileRadius = 8;
  double tileIcon = 24;
  int tileSpacing = 8;
  int detailInset = 28;
  double detailIcon = 96;
  int labelGap = 16;
  double label = 24;
  int detailHintGap = 8;
  int closeInset = 8;
  double close = 19;
};
constexpr BadgesPanelMetrics kBadges{};

// Plain text keeps any markup in a translated string literal. Font and colour are taken from the
// parent's theme when the label is made, so the parent must already sit where it finds its theme.
QLabel* panelLabel(QWidget* parent, const QString& text, double size, int weight, bool muted) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  KTextStyle style = KivoraTheme::of(parent).text.bodyMedium;
  style.size = size;
  style.weight = weight;
  label->setFont(style.font());
  QPalette p = label->palette();
  const KivoraTheme& theme = KivoraTheme::of(parent);
  p.setColor(QPalette::WindowText, muted ? theme.colors.onSurfaceVariant : theme.colors.onSurface);
  label->setPalette(p);
  return label;
}

// Shared by the tile and the detail icon, so a badge has the same colour in both places.
QColor badgeColour(const QWidget* context, const HeldBadge& badge) {
  const KivoraTheme& theme = KivoraTheme::of(context);
  return badge.primary ? theme.colors.primary : theme.colors.secondary;
}

// One 48-pixel tile: the badge's icon on the menu surface, outlined in the
// secondary colour while it is the selected one.
class BadgeTile : public QAbstractButton {
 public:
  // The object name is what refresh() compares with the selected id, so its "badge-" prefix must
  // stay the same in both places.
  BadgeTile(const HeldBadge& badge, const QString& label, QWidget* parent) : QAbstractButton(parent), badge_(badge) {
    setObjectName(QStringLiteral("badge-") + badge.id);
    setAccessibleName(label);
    setToolTip(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kBadges.tile, kBadges.tile);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const KMenuColors colors = KMenuColors::of(this);
    p.setBrush(colors.surface);
    // The unselected tile gets a transparent pen of the same width, so its shape is the same
    // either way. The half-pixel inset centres the 1-pixel line inside the widget's edge, where it
    // is not cut off.
    p.setPen(isChecked() ? QPen(KivoraTheme::of(this).colors.secondary, 1) : QPen(Qt::transparent, 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kBadges.tileRadius, kBadges.tileRadius);
    // (48 - 24) / 2 puts the icon 12 pixels in from each side.
    const double at = (kBadges.tile - kBadges.tileIcon) / 2;
    KAdaptiveIcon::paint(p, QRectF(at, at, kBadges.tileIcon, kBadges.tileIcon), badge_.icon, badgeColour(this, badge_),
                         this);
    // Drawn last, so the focus ring lies over the selection outline; a 2-pixel pen inset by 1
    // fills the tile's outer two pixels.
    if (hasFocus()) {
      p.setPen(QPen(KivoraTheme::of(this).colors.primary, 2));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kBadges.tileRadius, kBadges.tileRadius);
    }
  }

 private:
  HeldBadge badge_;
};

}  // namespace

// The checks are independent, so a user may hold several badges or none. The order matters beyond
// the layout: the first entry is the one selected until a tile is clicked.
QList<HeldBadge> heldBadges(const User& user) {
  QList<HeldBadge> out;
  if (user.owner())
    out << HeldBadge{QStringLiteral("owner"), lineIcon(KLineGlyph::crown), true, QStringLiteral("badgeOwnerHint")};
  if (user.staff())
    out << HeldBadge{QStringLiteral("staffBadge"), lineIcon(KLineGlyph::shield), false,
                     QStringLiteral("badgeStaffHint")};
  if (user.gm())
    out << HeldBadge{QStringLiteral("gameMaster"), lineIcon(KLineGlyph::game), false, QStringLiteral("badgeGmHint")};
  return out;
}

BadgesPanel::BadgesPanel(FooterDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("badges-panel"));
  setFixedSize(panelWidth, panelHeight);
  const auto& t = deps_.texts.t;
  const std::optional<User>& user = deps_.session.user();
  // Without a signed-in user the list stays empty and the panel opens with no tiles and no detail.
  if (user) badges_ = heldBadges(*user);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* left = new QWidget(this);
  left->setObjectName(QStringLiteral("badges-list"));
  left->setFixedWidth(kBadges.left);
  auto* column = new QVBoxLayout(left);
  column->setContentsMargins(kBadges.inset, kBadges.inset, kBadges.inset, kBadges.inset);
  column->setSpacing(0);
  column->addWidget(panelLabel(left, t(QStringLiteral("yourBadges")), kBadges.title, QFont::Bold, false));
  column->addSpacing(kBadges.hintGap);
  QLabel* hint = panelLabel(left, t(QStringLiteral("yourBadgesHint")), 13, QFont::Normal, true);
  hint->setWordWrap(true);
  column->addWidget(hint);
  column->addSpacing(kBadges.tilesGap);
  auto* tiles = new QWidget(left);
  auto* wrap = new KWrapLayout(kBadges.tileSpacing, tiles);
  // The click handlers hold this guarded pointer, which turns null once the panel is destroyed.
  QPointer<BadgesPanel> self(this);
  for (const HeldBadge& b : badges_) {
    // The badge's id serves as the translation key of its label too.
    auto* tile = new BadgeTile(b, t(b.id), tiles);
    const QString id = b.id;
    connect(tile, &QAbstractButton::clicked, this, [self, id] {
      if (self) self->select(id);
    });
    wrap->addWidget(tile);
  }
  column->addWidget(tiles);
  column->addStretch(1);
  row->addWidget(left);

  // Takes the width the fixed list column leaves, 680 - 264 = 416 pixels; the stretches above and
  // below centre its content vertically.
  detail_ = new QWidget(this);
  detail_->setObjectName(QStringLiteral("badge-detail"));
  auto* detail = new QVBoxLayout(detail_);
  detail->setContentsMargins(kBadges.detailInset, kBadges.detailInset, kBadges.detailInset, kBadges.detailInset);
  detail->setSpacing(0);
  detail->addStretch(1);
  // The crown and the empty labels are placeholders: the refresh() at the end of the constructor
  // fills them from the selected badge, or hides the whole area.
  detailIcon_ = new KAdaptiveIcon(lineIcon(KLineGlyph::crown), kBadges.detailIcon, std::nullopt, QString(), detail_);
  detail->addWidget(detailIcon_, 0, Qt::AlignHCenter);
  detail->addSpacing(kBadges.labelGap);
  detailLabel_ = panelLabel(detail_, QString(), kBadges.label, QFont::ExtraBold, false);
  detailLabel_->setObjectName(QStringLiteral("badge-detail-label"));
  detailLabel_->setAlignment(Qt::AlignHCenter);
  detail->addWidget(detailLabel_);
  detail->addSpacing(kBadges.detailHintGap);
  detailHint_ = panelLabel(detail_, QString(), 13, QFont::Normal, true);
  detailHint_->setObjectName(QStringLiteral("badge-detail-hint"));
  detailHint_->setAlignment(Qt::AlignHCenter);
  detailHint_->setWordWrap(true);
  detail->addWidget(detailHint_);
  detail->addStretch(1);
  row->addWidget(detail_, 1);
  // Holding no badge the detail is hidden: the list keeps to the left.
  row->addStretch();

  KIcon::Options closeLook;
  closeLook.size = kBadges.close;
  auto* close = new KIcon(
      lineIcon(KLineGlyph::close), QStringLiteral("close"),
      [self] {
        if (!self) return;
        // The panel does not know its dialog, so it climbs the parents to the nearest host. It
        // returns straight after closing, touching neither the panel nor the host again.
        for (QWidget* w = self->parentWidget(); w; w = w->parentWidget())
          if (auto* dialog = qobject_cast<KDialogHost*>(w)) {
            dialog->close(std::nullopt);
            return;
          }
      },
      closeLook, this);
  close->setObjectName(QStringLiteral("badges-close"));
  // The button is outside the row layout, so it needs its size set before its width is used to
  // place it 8 pixels from the right edge.
  close->adjustSize();
  close->move(panelWidth - kBadges.closeInset - close->width(), kBadges.closeInset);
  close->raise();
  // Must come last: refresh() uses the tiles and the detail widgets made above.
  refresh();
}

// Falls back to the first badge when nothing was chosen or the stored id is not among the held
// ones, so an unknown id passed to select() never leaves the detail empty while badges exist.
QString BadgesPanel::selected() const {
  if (selectedId_)
    for (const HeldBadge& b : badges_)
      if (b.id == *selectedId_) return b.id;
  return badges_.isEmpty() ? QString() : badges_.first().id;
}

void BadgesPanel::select(const QString& id) {
  selectedId_ = id;
  refresh();
}

void BadgesPanel::refresh() {
  const QString current = selected();
  // Sets each tile rather than just the new one. A click on the tile already selected has toggled
  // it off by itself, and this checks it again.
  for (BadgeTile* tile : findChildren<BadgeTile*>())
    tile->setChecked(tile->objectName() == QStringLiteral("badge-") + current);
  // Holding none, the panel details nothing.
  detail_->setVisible(!current.isEmpty());
  // Ids are distinct, so one badge at most matches; with none held the loop does nothing and the
  // hidden detail keeps its old content.
  for (const HeldBadge& b : badges_) {
    if (b.id != current) continue;
    detailIcon_->setIcon(b.icon);
    detailIcon_->setColor(badgeColour(this, b));
    detailLabel_->setText(deps_.texts.t(b.id));
    detailHint_->setText(deps_.texts.t(b.hintKey));
  }
  update();
}

void BadgesPanel::paintEvent(QPaintEvent*) {
  // The dialog's own card: the dialog surface, the list column on the menu
  // background, rounded and outlined as every dialog.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  const double r = theme.components.dialogRadius;
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
  p.fillPath(shape, KivoraSurfaces::ofTheme(theme).high);
  p.save();
  // Clips the square column fill to the card's rounded corners. The clip has to be gone before the
  // border is drawn, or it would cut away the outer half of the line.
  p.setClipPath(shape);
  p.fillRect(QRect(0, 0, kBadges.left, height()), KMenuColors::of(this).background);
  p.restore();
  QColor border = theme.colors.outline;
  border.setAlphaF(0.4f);
  p.setPen(QPen(border, 1));
  p.drawPath(shape);
}

// Completes at once when the context is already gone. The builder keeps its own copy of the
// dependencies, as the dialog may call it after the caller's are gone.
QCoro::Task<void> showBadgesDialog(QPointer<QWidget> context, FooterDeps deps) {
  if (!context) co_return;
  KDialogBuilder builder = [deps](KDialogHost&) -> QWidget* { return new BadgesPanel(deps); };
  QCoro::Task<std::optional<std::any>> shown = showKivoraDialog(std::move(builder), context);
  co_await std::move(shown);
}

}  // namespace kivora
