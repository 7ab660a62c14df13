#pragma once
// Where the user is: the open guild and channel, the page, and what a link or
// a notification left for the next signed-in account. The open guild and
// channel are held by id and looked up in the lists on every read, so an
// event that edits a listed channel has nothing else to keep in step.
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "model/records/channel.h"
#include "model/records/guild.h"
#include "state/state_area.h"

namespace kivora {

class NavigationArea final : public StateArea {
  Q_OBJECT
 public:
  explicit NavigationArea(KivoraState& root);

  // The open guild as the guild list holds it; none when no guild is open or
  // the list no longer holds it.
  std::optional<Guild> guild() const;
  // The open channel as listed: among the open guild's channels, else among
  // the direct messages; a guild channel is read for the signed-in user.
  std::optional<Channel> channel() const;
  // The ids of the open guild and channel, empty when none is open.
  const QString& guildId() const { return guildId_; }
  const QString& channelId() const { return channelId_; }
  const QString& page() const { return page_; }
  const QString& settingsTab() const { return settingsTab_; }
  const std::optional<Json>& pendingNotification() const { return pendingNotification_; }
  const std::optional<QString>& pendingLink() const { return pendingLink_; }
  const std::optional<QString>& pendingInvite() const { return pendingInvite_; }
  const std::optional<QString>& pendingProfile() const { return pendingProfile_; }
  const std::optional<QString>& pendingGroupInvite() const { return pendingGroupInvite_; }
  bool welcomeCommunity() const { return welcomeCommunity_; }

  // Opens a page and notifies; a navigation that was running is stale.
  void open(const QString& page);
  // Opens the settings on one of their tabs.
  void openSettings(const QString& tab);
  // Opens a guild of the user's list on its entry channel; nothing for a
  // restricted, sanctioned or guardian-locked session or an unknown guild.
  // The empty id opens the direct messages with no guild.
  QCoro::Task<void> selectGuild(QString guildId);
  // Opens a channel the user may read; otherwise the failure text
  // "noPermission" (or "ageVerificationRequired").
  QCoro::Task<void> selectChannel(Channel channel);
  // Closes the open thread.
  void closeThread();
  // Every link that should act inside the client.
  QCoro::Task<void> handleLink(QString link);
  // Opens what a notification pointed at (a channel, a message, an invite).
  QCoro::Task<void> routeNotification(Json payload);
  // Shows the profile behind a profile link.
  QCoro::Task<void> openProfileLink(QString username);

  // The state's own moves, whose caller notifies: a page shown without a
  // navigation of the user's (a lock, an ended call, a removed place), and
  // the open guild or channel closed because it went away.
  void showPage(const QString& page);
  void closePlace();
  void closeChannel();
  // Whether the welcome of an official community shows.
  void showCommunityWelcome(bool shown);

  // What a notification or link left while nobody was signed in; the next
  // bootstrap takes each once.
  void keepNotification(Json payload);
  void keepLink(QString link);
  std::optional<Json> takePendingNotification();
  std::optional<QString> takePendingLink();
  // The invite kept before sign-in, picked up by the bootstrap; opens the
  // join page unless `open` is false or it is open already.
  void resumeInvite(const QString& code, bool open);

  void forgetAccount() override;
  void dispose() override;

 private:
  QString guildId_;
  QString channelId_;
  QString page_ = QStringLiteral("chat");
  QString settingsTab_ = QStringLiteral("myAccount");
  qint64 _navigationGeneration_ = 0;
  std::optional<Json> pendingNotification_;
  std::optional<QString> pendingLink_;
  std::optional<QString> pendingInvite_;
  std::optional<QString> pendingProfile_;
  std::optional<QString> pendingGroupInvite_;
  bool welcomeCommunity_ = false;
};

}  // namespace kivora
