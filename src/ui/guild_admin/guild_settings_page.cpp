/*
 * Shows the settings of the open server as a row of tab chips over one body. Changes in the
 * community, navigation or session state, a chosen chip and a reload all end in refresh(), which
 * works out the allowed tabs and the selection. It then compares what the current body was built
 * from with what is wanted now, and builds a new body only when they differ. Bodies come from the
 * tab functions of this folder or from builders registered in the dependencies, with a plain label
 * where there is none.
 */
#include "ui/guild_admin/guild_settings_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "model/api_path.h"
#include "model/records/guild.h"
#include "model/records/user.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/guild_admin/guild_admin_metrics.h"
#include "ui/guild_admin/guild_audit_log.h"
#include "ui/guild_admin/guild_choice_group.h"
#include "ui/guild_admin/guild_emoji_tab.h"
#include "ui/guild_admin/guild_invites_tab.h"
#include "ui/guild_admin/guild_members_tab.h"
#include "ui/guild_admin/guild_roles_tab.h"
#include "ui/guild_admin/guild_tab_content.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

namespace {

// A body that does not scroll by itself gets a scrolling frame.
QWidget* settingsScrolling(QWidget* body) {
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // The scroll area takes ownership of the body, so callers can pass a widget without a parent.
  scroll->setWidget(body);
  return scroll;
}

}  // namespace

GuildSettingsPage::GuildSettingsPage(GuildAdminDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("GuildSettingsPage"));
  const GuildAdminMetrics& m = kGuildAdminMetrics;
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(m.pagePadding, m.pagePadding, m.pagePadding, 0);
  auto* column = new QWidget(this);
  column->setMaximumWidth(m.pageMaxWidth);
  // The column takes the width first, up to its maximum. What is left beyond that goes to the
  // stretches on both sides, which keeps the column centred.
  outer->addStretch(0);
  outer->addWidget(column, 1);
  outer->addStretch(0);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(m.sectionGap);
  title_ = new QLabel(column);
  title_->setTextFormat(Qt::PlainText);
  title_->setFont(KivoraTheme::of(this).text.headlineSmall.font());
  layout->addWidget(title_);
  chips_ = new GuildChoiceGroup(GuildChoiceGroup::Kind::tabs, column);
  chips_->setObjectName(QStringLiteral("guild-settings-tabs"));
  chips_->setAccessibleName(QStringLiteral("serverSettings"));
  layout->addWidget(chips_);
  bodyHolder_ = new QVBoxLayout;
  bodyHolder_->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(bodyHolder_, 1);
  connect(chips_, &GuildChoiceGroup::chosen, this, &GuildSettingsPage::selectTab);
  // These signals can fire for changes that do not concern this page. That is fine, because
  // refresh() leaves the body in place when nothing it was built from has changed.
  connect(&deps_.community.revision(), &ValueSignalBase::changed, this, &GuildSettingsPage::refresh);
  connect(&deps_.navigation.revision(), &ValueSignalBase::changed, this, &GuildSettingsPage::refresh);
  connect(&deps_.session.revision(), &ValueSignalBase::changed, this, &GuildSettingsPage::refresh);
  if (deps_.texts.follow) {
    QPointer<GuildSettingsPage> self(this);
    // New texts empty the chips first, then refresh() fills them again with the labels in the new
    // language.
    deps_.texts.follow(this, [self] {
      if (!self) return;
      self->chips_->setChoices({}, {});
      self->refresh();
    });
  }
  refresh();
}

// Names the signed-in identity, so that refresh() can drop a body built for another one. User "7"
// with session family "f1" gives "7/f1", and with neither it is "/". The separator keeps "1" and
// "23" apart from "12" and "3".
QString GuildSettingsPage::account() const {
  const std::optional<User>& user = deps_.session.user();
  return (user ? user->id() : QString()) + QLatin1Char('/') + deps_.session.sessionFamily().value_or(QString());
}

GuildTabFacts GuildSettingsPage::facts(const Json& guild) const {
  GuildTabFacts f;
  f.manageAppearance = isTrue(guild, "can_manage_appearance");
  f.serverSettings = deps_.community.can(kGuildServerSettings);
  f.rolesAndSettings = deps_.community.can(kGuildRolesAndSettings);
  // True as soon as there is an entry for the server, even one that holds no record. buildBody()
  // checks for the record separately.
  f.onboardingCached = deps_.community.onboarding().contains(stringAt(guild, "id"));
  return f;
}

void GuildSettingsPage::selectTab(const QString& tab) {
  if (tab == selectedTab_) return;
  selectedTab_ = tab;
  refresh();
}

// Raising the count does not rebuild every tab: refresh() looks at it only for tabs that
// guildTabReloads() names.
void GuildSettingsPage::reload() {
  ++reloadCount_;
  refresh();
}

// Can be called at any time and any number of times. The title and chips are set on every call
// with a server open, while the body is replaced only when one of the checks below asks for it.
void GuildSettingsPage::refresh() {
  title_->setText(deps_.texts.t ? deps_.texts.t(QStringLiteral("serverSettings")) : QStringLiteral("serverSettings"));
  const std::optional<Guild> guild = deps_.navigation.guild();
  if (!guild) {
    chips_->hide();
    delete body_;
    // With these cleared, the next server to open cannot match the old body, so a new one is built
    // for it.
    bodyGuild_.clear();
    bodyTab_.clear();
    // Repeated calls without a server keep the one empty state, which is deleted again once a
    // server is open.
    if (!empty_) {
      empty_ = new EmptyState(QStringLiteral("emptyTitle"), QStringLiteral("emptyBody"), EmptyState::Options{});
      bodyHolder_->addWidget(empty_);
    }
    return;
  }
  if (empty_) {
    delete empty_;
    empty_ = nullptr;
  }
  chips_->show();
  const Json& record = guild->json();
  const QString guildId = guild->id();
  const GuildTabFacts f = facts(record);
  const QStringList tabs = guildSettingsTabs(f);
  selectedTab_ = guildSettingsSelection(selectedTab_, f);
  // A tab whose chip is gone cannot stay selected either.
  if (!tabs.contains(selectedTab_)) selectedTab_ = QStringLiteral("overview");
  QList<GuildChoiceGroup::Choice> choices;
  for (const QString& tab : tabs) choices.append({tab, deps_.texts.t ? deps_.texts.t(tab) : tab});
  chips_->setChoices(choices, selectedTab_);

  const QString who = account();
  // A missing body, another server or another account always calls for a new body, whichever tab
  // is selected.
  bool rebuild = !body_ || bodyGuild_ != guildId || bodyAccount_ != who;
  // Moving between two overview editor tabs keeps the body, since buildBody() makes the same one
  // for both. bodyTab_ then still names the tab it was built for. Any other change of tab
  // rebuilds.
  if (!rebuild && bodyTab_ != selectedTab_)
    rebuild = !(guildOverviewEditorTab(bodyTab_) && guildOverviewEditorTab(selectedTab_));
  if (!rebuild && guildTabReloads(selectedTab_) && bodyReload_ != reloadCount_) rebuild = true;
  // The stamp is the serialised data that the roles and onboarding bodies are built from. If a
  // role's name changes in the record, the text differs and the list is rebuilt, while an
  // unrelated change leaves it alone. For other tabs it stays empty and never causes a rebuild.
  std::string stamp;
  if (selectedTab_ == QLatin1String("roles")) stamp = dumpJson(field(record, "roles"));
  if (selectedTab_ == QLatin1String("onboarding")) {
    const auto& cached = deps_.community.onboarding();
    const auto it = cached.find(guildId);
    stamp = it != cached.end() && it->has_value() ? dumpJson((*it)->json()) : std::string();
  }
  if (!rebuild && stamp != bodyStamp_) rebuild = true;
  if (!rebuild) return;
  delete body_;
  bodyTab_ = selectedTab_;
  bodyGuild_ = guildId;
  bodyAccount_ = who;
  bodyReload_ = reloadCount_;
  bodyStamp_ = stamp;
  body_ = buildBody(selectedTab_, guildId, record);
  body_->setProperty("guildTab", selectedTab_);
  bodyHolder_->addWidget(body_, 1);
}

QWidget* GuildSettingsPage::placeholder(const QString& tab) {
  auto* label = new QLabel(deps_.texts.t ? deps_.texts.t(tab) : tab);
  label->setObjectName(QStringLiteral("guild-settings-placeholder"));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  label->setMinimumHeight(120);
  setThemedTextColor(label, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  return label;
}

// A tab with no builder, or a builder that returns null, gets the placeholder, so the result is
// never null and can go straight into a scrolling frame.
QWidget* GuildSettingsPage::registered(const QString& tab, const GuildTabInput& input) {
  const GuildTabBody body = deps_.bodies.value(tab);
  QWidget* built = body ? body(input, nullptr) : nullptr;
  return built ? built : placeholder(tab);
}

// Members, invites and audit are returned as they are, and the rest are wrapped in a scrolling
// frame. The widgets are made without a parent here and get one when refresh() adds the body to
// the layout.
QWidget* GuildSettingsPage::buildBody(const QString& tab, const QString& guildId, const Json& guild) {
  QPointer<GuildSettingsPage> self(this);
  // The tabs keep this callback and may call it after a dialog or request has finished, when the
  // page may be gone, hence the guarded pointer.
  std::function<void()> reload = [self] {
    if (self) self->reload();
  };
  const GuildTabInput input{guildId, guild, Json()};
  // Asks for "overview" whichever of these tabs is selected, which is what lets refresh() keep the
  // body when switching between them.
  if (guildOverviewEditorTab(tab)) return settingsScrolling(registered(QStringLiteral("overview"), input));
  if (tab == QLatin1String("members")) return guildMembersTab(deps_, guildId, reloadCount_, nullptr);
  if (tab == QLatin1String("invites")) return guildInvitesTab(deps_, guildId, reloadCount_, reload, nullptr);
  if (tab == QLatin1String("emojis")) return settingsScrolling(guildEmojiTab(deps_, guildId, reloadCount_, reload, nullptr));
  if (tab == QLatin1String("roles")) return settingsScrolling(guildRolesTab(deps_, guild, reload, nullptr));
  if (tab == QLatin1String("audit")) return guildAuditTab(deps_, guildId, nullptr);
  if (tab == QLatin1String("onboarding")) {
    // A copy, because `input` is const. Without a cached record its value stays the empty Json,
    // and the registered body is built all the same.
    GuildTabInput withRecord = input;
    const auto& cached = deps_.community.onboarding();
    const auto it = cached.find(guildId);
    if (it != cached.end() && it->has_value()) withRecord.value = (*it)->json();
    return settingsScrolling(registered(tab, withRecord));
  }
  if (tab == QLatin1String("automod")) {
    const QString path = apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("automod")});
    // The registered body is built only once the rules have been fetched, from the reply. The page
    // may have been destroyed by then, in which case there is nothing to build.
    GuildTabBuilder build = [self, guildId, guild](QWidget*, const Json& value) -> QWidget* {
      if (!self) return nullptr;
      return self->registered(QStringLiteral("automod"), GuildTabInput{guildId, guild, object(value)});
    };
    return settingsScrolling(guildTabContent(deps_, path, QStringLiteral("automod"), std::move(build), false, nullptr));
  }
  // Any other tab must come from a registered builder, or it shows the placeholder with its name.
  return settingsScrolling(registered(tab, input));
}

}  // namespace kivora
