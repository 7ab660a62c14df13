/*
 * Draws an invite preview as a rounded card in one of two forms, chosen once in the constructor by
 * failure(): a single failure text, or icon, name, counts and a join button. The card has no way
 * to take another preview, so a new reply needs a new card.
 */
#include "ui/guild_admin/guild_invite_preview_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/guild_admin/guild_admin_rules.h"
#include "ui/kit/avatar.h"
#include "ui/kit/k_button.h"

namespace kivora {

namespace {

Avatar::Options invitePreviewAvatar(const QString& address) {
  Avatar::Options o;
  o.image = address;
  return o;
}

}  // namespace

GuildInvitePreviewCard::GuildInvitePreviewCard(Json preview, std::function<QString(const QString&)> t,
                                               std::function<void(QString)> join, QWidget* parent)
    : QWidget(parent), preview_(std::move(preview)) {
  setObjectName(QStringLiteral("guild-invite-preview"));
  // Holds t by reference, so it must not outlive the constructor; the button's callback below
  // captures its own copies instead. With an empty t the key itself is shown.
  auto tr = [&t](const QString& key) { return t ? t(key) : key; };
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(12);
  const Json guild = object(field(preview_, "guild"));
  auto* texts = new QVBoxLayout;
  headline_ = new QLabel(this);
  headline_->setTextFormat(Qt::PlainText);
  headline_->setWordWrap(true);
  headline_->setFont(KivoraTheme::of(this).text.titleMedium.font());
  // This form returns early and leaves join_ null, so callers of joinButton() must expect null.
  if (failure()) {
    headline_->setText(tr(inviteFailureKey(stringAt(preview_, "reason"))));
    texts->addWidget(headline_);
    row->addLayout(texts, 1);
    setAccessibleName(headline_->text());
    return;
  }
  row->addWidget(new Avatar(stringAt(guild, "name"), 48, invitePreviewAvatar(stringAt(guild, "icon_url")), this));
  headline_->setText(stringAt(guild, "name"));
  texts->addWidget(headline_);
  // The numbers replace named marks, so a translation may put them in either order: "{online} of
  // {members}" with 12 members and 3 online gives "3 of 12".
  QString countText = tr(QStringLiteral("inviteMemberCount"));
  countText.replace(QStringLiteral("{members}"), QString::number(whole(field(preview_, "approximate_member_count"))));
  countText.replace(QStringLiteral("{online}"), QString::number(whole(field(preview_, "approximate_presence_count"))));
  auto* counts = new QLabel(countText, this);
  counts->setTextFormat(Qt::PlainText);
  setThemedTextColor(counts, [](const KivoraTheme& theme) { return theme.colors.onSurfaceVariant; });
  texts->addWidget(counts);
  row->addLayout(texts, 1);
  const QString code = stringAt(preview_, "code");
  join_ = new KButton(QStringLiteral("join"), [join, code] {
    if (join) join(code);
  }, this);
  row->addWidget(join_);
  setAccessibleName(headline_->text());
}

bool GuildInvitePreviewCard::failure() const {
  // A preview without a guild object fails whatever "valid" says, so past this test the
  // constructor has a guild to read.
  return isFalse(preview_, "valid") || !field(preview_, "guild").is_object();
}

QString GuildInvitePreviewCard::headline() const { return headline_->text(); }

void GuildInvitePreviewCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(KivoraSurfaces::of(this).container);
  p.drawRoundedRect(QRectF(rect()), 12, 12);
}

}  // namespace kivora
