/*
 * Draws a person's badges as pills in a wrapping row that adapts to its width. userBadgeList turns
 * the user's flags into badge data, UserBadges makes a pill from each entry, and fit tells the
 * pills which form to take whenever the row's width changes. The row is rebuilt from scratch, but
 * only when the community's game master answer for this person differs from the one last used. The
 * community area is held by reference and must outlive the row.
 */
#include "ui/people/user_badges.h"

#include <QPainter>
#include <QResizeEvent>
#include <cmath>

#include "model/async/value_signal.h"
#include "state/community/community_area.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/kit/official_badge.h"

namespace kivora {

// The order of the tests is the order on screen, and one person can carry several badges at once.
QList<UserBadge> userBadgeList(const User& user, bool gameMaster) {
  QList<UserBadge> out;
  if (user.owner())
    out << UserBadge{QStringLiteral("owner"), lineIcon(KLineGlyph::crown), QColor(0xFFC6B7FFu), QColor(0xFF4F318Cu)};
  if (user.staff())
    out << UserBadge{QStringLiteral("staffBadge"), lineIcon(KLineGlyph::shield), QColor(0xFF93D8FFu),
                     QColor(0xFF07516Eu)};
  if (gameMaster)
    out << UserBadge{QStringLiteral("gameMaster"), lineIcon(KLineGlyph::game), QColor(0xFF92E8C0u),
                     QColor(0xFF125736u)};
  if (user.bot())
    out << UserBadge{QStringLiteral("bot"), lineIcon(KLineGlyph::bolt), QColor(0xFFC0D6E5u), QColor(0xFF334E60u)};
  return out;
}

// ---- a pill ---------------------------------------------------------------------------

UserBadgePill::UserBadgePill(UserBadge badge, QString label, QWidget* parent)
    : QWidget(parent), badge_(std::move(badge)), label_(std::move(label)) {
  setObjectName(QStringLiteral("user-badge-") + badge_.key);
  // One name for readers, whichever form shows.
  setAccessibleName(label_);
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor UserBadgePill::color() const {
  return KivoraTheme::of(this).key.brightness == Brightness::dark ? badge_.onDark : badge_.onLight;
}

QFont UserBadgePill::labelFont() const {
  KTextStyle style = KivoraTheme::of(this).text.bodyMedium;
  style.size = kUserBadgePill.text;
  style.weight = QFont::Bold;
  return style.font();
}

double UserBadgePill::labelWidth() const { return QFontMetricsF(labelFont()).horizontalAdvance(label_); }

void UserBadgePill::fitTo(int available) {
  // labelRoom equals what surrounds the label: glyph 11, gap 3 and two insets of 5 make 24. A
  // label 30 wide therefore needs 54, and at 53 the pill shows its glyph alone.
  const bool compact = available < labelWidth() + kUserBadgePill.labelRoom;
  // Returns when the form and its tooltip already match, so a resize that changes nothing does not
  // set off another layout pass.
  if (compact == compact_ && (toolTip().isEmpty() != compact)) return;
  compact_ = compact;
  setToolTip(compact_ ? label_ : QString());
  // The size hint depends on the form, so the layout has to be told before the repaint.
  updateGeometry();
  update();
}

QSize UserBadgePill::minimumSizeHint() const {
  const UserBadgePillMetrics& m = kUserBadgePill;
  // Glyph 11 and two insets of 5 make 21. The height is shared with sizeHint because it does not
  // depend on the form.
  return QSize(int(std::ceil(m.glyph)) + 2 * m.insetH, sizeHint().height());
}

QSize UserBadgePill::sizeHint() const {
  const UserBadgePillMetrics& m = kUserBadgePill;
  // Text 10 at line height 1.2 gives 12, which beats the glyph's 11; with two insets of 2 a pill
  // is 16 high in both forms.
  const double textHeight = std::ceil(kUserBadgePill.text * m.lineHeight);
  const double content = compact_ ? m.glyph : m.glyph + m.glyphGap + std::ceil(labelWidth());
  return QSize(int(std::ceil(content)) + 2 * m.insetH, int(std::max(textHeight, m.glyph)) + 2 * m.insetV);
}

void UserBadgePill::paintEvent(QPaintEvent*) {
  const UserBadgePillMetrics& m = kUserBadgePill;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink = color();
  QColor fill = ink;
  fill.setAlphaF(m.fillOpacity);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(rect()), m.radius, m.radius);
  const QRectF inner = QRectF(rect()).adjusted(m.insetH, m.insetV, -m.insetH, -m.insetV);
  QFont glyphFont(badge_.icon.family());
  glyphFont.setPixelSize(int(m.glyph));
  p.setFont(glyphFont);
  p.setPen(ink);
  const QRectF glyphBox(inner.left(), inner.center().y() - m.glyph / 2, m.glyph, m.glyph);
  // The icon is a character of its icon font, passed as one UTF-16 unit, so its code point must
  // not exceed 0xFFFF.
  p.drawText(glyphBox, Qt::AlignCenter, QString(QChar(char16_t(badge_.icon.codePoint()))));
  // The compact width ends after the glyph and leaves no room for the label.
  if (compact_) return;
  p.setFont(labelFont());
  p.drawText(QRectF(glyphBox.right() + m.glyphGap, inner.top(), inner.right() - glyphBox.right() - m.glyphGap,
                    inner.height()),
             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label_);
}

// ---- the row ----------------------------------------------------------------------------

UserBadges::UserBadges(User user, const CommunityArea& community, std::function<QString(const QString&)> translate,
                       QWidget* parent)
    : QWidget(parent), user_(std::move(user)), community_(community), translate_(std::move(translate)) {
  setObjectName(QStringLiteral("user-badges"));
  wrap_ = new KWrapLayout(kUserBadgePill.gap, kUserBadgePill.gap, this);
  wrap_->setContentsMargins(0, 0, 0, 0);
  // The row takes the room it is given; a narrow one makes the pills glyphs.
  wrap_->setSizeConstraint(QLayout::SetNoConstraint);
  rebuild();
  // The revision also moves for other changes in the community, so the answer is compared before
  // anything is rebuilt. Passing this as context ends the connection with the row.
  connect(&community_.revision(), &ValueSignalBase::changed, this, [this] {
    if (community_.hasGameMasterBadge(user_) != gameMaster_) rebuild();
  });
}

QList<UserBadgePill*> UserBadges::pills() const {
  QList<UserBadgePill*> out;
  // Read from the layout so the list cannot disagree with what is shown; the cast leaves out the
  // official seal.
  for (int i = 0; i < wrap_->count(); ++i)
    if (auto* pill = qobject_cast<UserBadgePill*>(wrap_->itemAt(i)->widget())) out << pill;
  return out;
}

void UserBadges::rebuild() {
  ++builds_;
  // takeAt hands over the layout item but not its widget, so both are disposed of. The widget is
  // hidden at once because deleteLater acts only when control is back in the event loop.
  while (QLayoutItem* item = wrap_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  // The old seal was among the widgets just removed; a pointer kept here would dangle and make
  // empty() answer wrongly.
  seal_ = nullptr;
  gameMaster_ = community_.hasGameMasterBadge(user_);
  badges_ = userBadgeList(user_, *gameMaster_);
  const auto label = [this](const QString& key) { return translate_ ? translate_(key) : key; };
  for (const UserBadge& b : badges_) {
    auto* pill = new UserBadgePill(b, label(b.key), this);
    wrap_->addWidget(pill);
    pill->show();
  }
  if (user_.officialBot()) {
    seal_ = new OfficialBadge(label(QStringLiteral("officialBot")), kUserBadgePill.seal, this);
    seal_->setObjectName(QStringLiteral("profile-official-bot"));
    wrap_->addWidget(seal_);
    seal_->show();
  }
  // New pills start with their label showing, so the form has to be chosen again after each
  // rebuild.
  fit();
  updateGeometry();
}

void UserBadges::fit() {
  // Before it is laid out, the row fits the room its parent gives it.
  int room = width();
  if (room <= 0 && parentWidget()) room = parentWidget()->width();
  // Each pill is measured against the whole row, not a share of it, because pills wrap: two pills
  // 54 wide keep their labels in a row of 60 and stand on two lines.
  for (UserBadgePill* pill : pills()) pill->fitTo(room);
  wrap_->invalidate();
}

int UserBadges::heightForWidth(int width) const { return wrap_->heightForWidth(width); }

void UserBadges::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Changing form can alter the row's height, so a resize in height alone must not start another
  // fit.
  if (e->oldSize().width() != e->size().width()) fit();
}

// ---- the avatar of the desktop lists ------------------------------------------------------

DesktopUserAvatar::DesktopUserAvatar(User user, std::optional<QString> status, QWidget* parent)
    : UserAvatar(std::move(user), kSize, UserAvatar::Options{std::move(status), std::nullopt}, parent) {
  setObjectName(QStringLiteral("desktop-user-avatar"));
}

}  // namespace kivora
