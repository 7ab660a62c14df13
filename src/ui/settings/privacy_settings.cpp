/*
 * Lays out the privacy choices as rows in one column, each writing its own setting. build() works
 * out whether the protective rules apply and hands that flag with the stored settings to the rule
 * functions, which give the value to show and, for the choice rows, the options and whether the
 * row is enabled. A change goes out through save() as an object with a single key. Rebuilds
 * replace the rows and the pointers to them; the spending caps editor alone is carried over, tied
 * to the account it was made for.
 */
#include "ui/settings/privacy_settings.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "model/records/user.h"
#include "state/desktop/desktop_area.h"
#include "state/session/session_area.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/layout/layout_controls.h"
#include "ui/settings/settings_metrics.h"
#include "ui/settings/settings_rules.h"
#include "ui/settings/usage_settings.h"

namespace kivora {

PrivacySettings::PrivacySettings(SettingsPanelDeps deps, QWidget* parent) : SettingsPanel(std::move(deps), parent) {
  setObjectName(QStringLiteral("privacySettings"));
  followState();
  rebuild();
}

void PrivacySettings::build(QWidget* content, QVBoxLayout* outer) {
  const std::optional<User>& user = deps_.session.user();
  // Nobody signed in counts as a teen: the protective choices.
  const bool teen = !user || user->teen();
  const Json& settings = deps_.desktop.settings();
  auto* box = new QWidget(content);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kSettingsMetrics.blockGap);
  // The key is captured as a bare pointer, so it must outlive the row: pass string literals, not
  // the buffer of a temporary string.
  const auto choiceRow = [&](const QString& labelKey, const PrivacyChoice& c, const char* key) {
    auto* row = new ChoiceRow(
        labelKey, c.selected, c.options,
        [this, key, selected = c.selected](const QString& value) {
          // Picking the value already shown saves nothing. selected is a copy, because the choice
          // passed in is a temporary that ends with the call.
          if (value != selected) save(Json{{key, value.toStdString()}});
        },
        c.enabled, box);
    row->setObjectName(QStringLiteral("privacy-") + QLatin1String(key));
    column->addWidget(row);
    return row;
  };
  // Reads and writes the same key. These rows stay enabled for teens, unlike the rows whose state
  // comes from the rule functions.
  const auto toggle = [&](const QString& labelKey, const char* key, std::optional<QString> hintKey = std::nullopt) {
    auto* row = new ToggleRow(
        labelKey, isTrue(settings, key), true, [this, key](bool on) { save(Json{{key, on}}); }, hintKey, box);
    row->setObjectName(QStringLiteral("privacy-") + QLatin1String(key));
    column->addWidget(row);
  };
  if (teen) {
    auto* notice = settingsHint(t(QStringLiteral("teenPrivacy")), box);
    notice->setObjectName(QStringLiteral("privacy-teen-notice"));
    column->addWidget(notice);
    column->addWidget(settingsDivider(box));
  }
  dm_ = choiceRow(QStringLiteral("dmPolicy"), privacyDmPolicy(teen, settings), "dm_policy");
  // Built by hand, because the shown value comes from a rule and not straight from the setting.
  // For a teen the row is disabled and a hint is added.
  email_ = new ToggleRow(
      QStringLiteral("emailDiscovery"), privacyEmailDiscovery(teen, settings), !teen,
      [this](bool on) { save(Json{{"discoverable_by_email", on}}); },
      teen ? std::optional<QString>(QStringLiteral("emailDiscoveryTeen")) : std::nullopt, box);
  email_->setObjectName(QStringLiteral("privacy-discoverable_by_email"));
  column->addWidget(email_);
  friends_ = choiceRow(QStringLiteral("friendRequests"), privacyFriendRequests(teen, settings), "friend_requests");
  column->addWidget(settingsDivider(box));
  column->addWidget(settingsTitle(t(QStringLiteral("invitations")), box));
  toggle(QStringLiteral("socialInviteAutoContacts"), "invite_auto_contacts");
  toggle(QStringLiteral("socialInviteAutoGroups"), "invite_auto_groups");
  toggle(QStringLiteral("socialInviteAutoTeams"), "invite_auto_teams");
  toggle(QStringLiteral("socialInviteKnownOnly"), "invite_known_only", QStringLiteral("socialInviteKnownHint"));
  column->addWidget(settingsDivider(box));
  filter_ = choiceRow(QStringLiteral("sensitiveFilter"), privacySensitiveFilter(teen, settings), "sensitive_filter");
  if (teen) column->addWidget(settingsHint(t(QStringLiteral("teenPrivacy")), box));
  column->addWidget(settingsDivider(box));
  // The caps editor is made once: what was typed outlives the rebuilds
  // that each saved setting brings (a change of account makes it anew).
  const QString owner = user ? user->id() : QString();
  if (limits_ && limitsOwner_ == owner) {
    // Moves the editor out of the old box, whose deletion would take it along, and then hands it
    // the stored caps. An editor that was deleted anyway reads as null through its QPointer, and a
    // new one is made.
    limits_->setParent(box);
    limits_->setLimits(field(settings, "spend_limit_monthly"));
  } else {
    // The callback holds the desktop area, not this panel, and returns the task of the update, so
    // the editor can follow the save itself.
    DesktopArea* desktop = &deps_.desktop;
    limits_ = new SpendingLimits(
        field(settings, "spend_limit_monthly"),
        [desktop](Json map) {
          Json change = Json::object();
          change["spend_limit_monthly"] = std::move(map);
          return desktop->updateSettings(std::move(change));
        },
        teen, true, box);
    limitsOwner_ = owner;
  }
  column->addWidget(limits_);
  // Needed after setParent(), which hides the widget it moves.
  limits_->show();
  outer->addWidget(new Panel(box, kPanelMetrics.padding, content));
}

}  // namespace kivora
