#include "ui/people/user_badges.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "ui/design/kivora_theme.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_menu_colors.h"
#include "ui/kit/k_wrap_layout.h"

namespace kivora {

namespace {

constexpr int kPillHeight = 22;
constexpr int kPillIcon = 14;
constexpr double kPillText = 11;
constexpr int kPillGap = 4;

// One pill: the badge's icon and label on the menu surface; the label is
// also its tooltip, so a label cut short is still read whole.
class BadgePill : public QWidget {
 public:
  BadgePill(const UserBadge& badge, const QString& label, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("user-badge-") + badge.key);
    setToolTip(label);
    setAccessibleName(label);
    setFixedHeight(kPillHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 8, 0);
    row->setSpacing(4);
    row->addWidget(new KAdaptiveIcon(badge.icon, kPillIcon, std::nullopt, QString(), this));
    auto* text = new QLabel(label, this);
    text->setTextFormat(Qt::PlainText);
    KTextStyle style = KivoraTheme::of(parent).text.bodyMedium;
    style.size = kPillText;
    style.weight = QFont::DemiBold;
    text->setFont(style.font());
    row->addWidget(text);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(KMenuColors::of(this).surface);
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  }
};

}  // namespace

QList<UserBadge> userBadgeList(const User& user, bool gameMaster) {
  QList<UserBadge> out;
  if (user.owner()) out << UserBadge{QStringLiteral("owner"), lineIcon(KLineGlyph::crown)};
  if (user.staff()) out << UserBadge{QStringLiteral("staffBadge"), lineIcon(KLineGlyph::shield)};
  if (gameMaster) out << UserBadge{QStringLiteral("gameMaster"), lineIcon(KLineGlyph::game)};
  if (user.bot())
    out << UserBadge{user.officialBot() ? QStringLiteral("officialBot") : QStringLiteral("bot"),
                     lineIcon(KLineGlyph::bolt)};
  return out;
}

UserBadges::UserBadges(QList<UserBadge> badges, std::function<QString(const QString&)> translate, QWidget* parent)
    : QWidget(parent), badges_(std::move(badges)) {
  auto* wrap = new KWrapLayout(kPillGap, this);
  for (const UserBadge& b : badges_) wrap->addWidget(new BadgePill(b, translate ? translate(b.key) : b.key, this));
}

}  // namespace kivora
