#include "ui/chat/invite_card.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include "model/links/invite_code.h"
#include "ui/chat/message_tile_layout.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_icon_data.h"

namespace kivora {

namespace {

constexpr double kCardHeight = 64;
constexpr double kCardMaxWidth = 420;
constexpr double kCardRadius = 10;
constexpr double kCardPadding = 12;

}  // namespace

std::optional<Json> messageInvite(const Message& message) {
  const Json& invite = field(message.json(), "invite");
  if (invite.is_object() && isInviteCode(stringAt(invite, "code"))) return invite;
  static const QRegularExpression word(QStringLiteral("\\S+"));
  auto it = word.globalMatch(message.content());
  while (it.hasNext()) {
    const QString candidate = it.next().captured(0);
    // Only links: a bare word that looks like a code is just a word.
    if (!candidate.contains(QLatin1Char('/'))) continue;
    const QString code = parseInviteCode(candidate);
    if (!code.isEmpty()) return Json{{"code", code.toStdString()}, {"valid", false}};
  }
  return std::nullopt;
}

InviteCard::InviteCard(Json invite, std::function<void(QString)> open, QWidget* parent)
    : QWidget(parent), invite_(std::move(invite)), open_(std::move(open)) {
  setObjectName(QStringLiteral("invite-card"));
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
}

QSize InviteCard::sizeHint() const { return QSize(int(kCardMaxWidth), int(kCardHeight)); }

void InviteCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  const KivoraSurfaces surfaces = KivoraSurfaces::of(this);
  QPainterPath path;
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  path.addRoundedRect(box, kCardRadius, kCardRadius);
  p.fillPath(path, underMouse() ? surfaces.highest : surfaces.container);
  p.setPen(QPen(surfaces.line, 1));
  p.drawPath(path);
  const double icon = 24;
  KAdaptiveIcon::paint(p, QRectF(kCardPadding, (height() - icon) / 2, icon, icon), lineIcon(KLineGlyph::invite),
                       theme.colors.primary, this);
  const QString guild = stringAt(field(invite_, "guild"), "name");
  const QString code = stringAt(invite_, "code");
  const double x = kCardPadding * 2 + icon;
  const QRectF text(x, kCardPadding, width() - x - kCardPadding, height() - 2 * kCardPadding);
  p.setPen(theme.colors.onSurface);
  p.setFont(theme.text.titleSmall.font());
  const QFontMetricsF fm(p.font());
  p.drawText(text, Qt::AlignLeft | Qt::AlignTop,
             fm.elidedText(guild.isEmpty() ? code : guild, Qt::ElideRight, text.width()));
  p.setPen(theme.colors.onSurfaceVariant);
  p.setFont(theme.text.bodySmall.font());
  p.drawText(
      text, Qt::AlignLeft | Qt::AlignBottom,
      QFontMetricsF(p.font()).elidedText(QStringLiteral("kivora://invite/") + code, Qt::ElideRight, text.width()));
}

void InviteCard::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
  // The router asks before joining; the card only names the invite.
  if (open_) open_(QStringLiteral("kivora://invite/") + stringAt(invite_, "code"));
}

bool InviteCardPart::applies(const Message& message, const TileContext&) const {
  return messageInvite(message).has_value();
}

double InviteCardPart::height(const Message&, double, const TileContext&) const { return kCardHeight; }

QWidget* InviteCardPart::create(const Message& message, const TileContext& context, QWidget* parent) const {
  auto* card = new InviteCard(messageInvite(message).value_or(Json::object()), context.openLink, parent);
  card->setMaximumWidth(int(kCardMaxWidth));
  return card;
}

}  // namespace kivora
