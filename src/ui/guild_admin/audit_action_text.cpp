/*
 * Finds the text key of a raw audit action in a fixed table and builds a label from its
 * translation, so that an action missing from the table still gets a label and stays recognisable
 * by its tooltip.
 */
#include "ui/guild_admin/audit_action_text.h"

#include <QHash>
#include <QLabel>

namespace kivora {

QString auditActionKey(const QString& action) {
  static const QHash<QString, QString> keys = {
      {QStringLiteral("member_kick"), QStringLiteral("auditMemberKick")},
      {QStringLiteral("member_ban"), QStringLiteral("auditMemberBan")},
      {QStringLiteral("member_timeout"), QStringLiteral("auditMemberTimeout")},
      {QStringLiteral("member_role_update"), QStringLiteral("auditMemberRoles")},
      {QStringLiteral("role_create"), QStringLiteral("auditRoleCreate")},
      {QStringLiteral("role_update"), QStringLiteral("auditRoleUpdate")},
      {QStringLiteral("invite_delete"), QStringLiteral("auditInviteDelete")},
      {QStringLiteral("emoji_create"), QStringLiteral("auditEmojiCreate")},
      {QStringLiteral("emoji_delete"), QStringLiteral("auditEmojiDelete")},
      {QStringLiteral("guild_update"), QStringLiteral("auditGuildUpdate")},
  };
  return keys.value(action, QStringLiteral("auditActionOther"));
}

QLabel* auditActionText(const QString& action, const std::function<QString(const QString&)>& t, QWidget* parent) {
  const QString key = auditActionKey(action);
  // Without a translator the key itself is shown, as guildText does.
  auto* label = new QLabel(t ? t(key) : key, parent);
  // Plain text keeps Qt from reading markup in a translation as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setToolTip(action);
  return label;
}

}  // namespace kivora
