#pragma once
// Where the user is: the open guild and channel, the page, the places to go
// back and forward to, and what a link or a notification left for the next
// signed-in account. The open guild and channel are held by id and looked up
// in the lists on every read, so an event that edits a listed channel has
// nothing else to keep in step. Definitions, one concern per file:
//   navigation_area.cpp  lookups, the state's own moves, pending links, reset
//   selection.cpp        opening a channel, and a context window around a message
//   guild_selection.cpp  opening a guild, its entry channel, the remembered
//                        channels, the guild settings page, the scope records
//   history.cpp          pages, back and forward
//   deep_links.cpp       links that act inside the client
#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "model/records/channel.h"
#include "model/records/guild.h"
#include "model/records/user.h"
#include "state/navigation/location.h"
#include "state/state_area.h"

namespace kivora {

class NavigationArea final : public StateArea {
  Q_OBJECT
 public:
  explicit NavigationArea(KivoraState& root);

  // The most places the back and forward lists hold together.
  static constexpr qsizetype kHistoryLimit = 50;

  // The open guild as the guild list holds it (a guild opened from outside
  // the list, for its settings, as it was fetched); none when no guild is
  // open or the list no longer holds it.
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
  // The user shown on page "linkedProfile" (or "profile" for oneself).
  const std::optional<User>& linkedProfileUser() const { return linkedProfileUser_; }
  // Moves with every profile-link lookup; only the newest applies.
  qint64 profileLinkGeneration() const { return _profileLinkGeneration_; }
  bool welcomeCommunity() const { return welcomeCommunity_; }
  const QList<Location>& backHistory() const { return backHistory_; }
  const QList<Location>& forwardHistory() const { return forwardHistory_; }
  // Moves with every navigation; work that changes the location and started
  // before a move drops its answer.
  qint64 navigationGeneration() const { return _navigationGeneration_; }
  // Moves with every channel selection that passed the access check.
  qint64 selectionTicket() const { return _selectionTicket_; }
  // The voice channel shown on the voice page without being joined.
  const std::optional<QString>& voicePreviewId() const { return voicePreviewId_; }
  // The user name of the stream the live viewer page shows, or the clip it
  // shows instead, and the page its back button returns to.
  const QString& liveUser() const { return liveUser_; }
  const std::optional<QString>& liveClip() const { return liveClip_; }
  const QString& liveReturnPage() const { return _liveReturnPage_; }
  // The channel of a missed call the user opened from its notification: its
  // chat page offers to call back until the offer is closed.
  const std::optional<QString>& pendingThread() const { return pendingThread_; }
  // The chat page's member panel is wanted (the channel header flips it).
  bool showMembers() const { return showMembers_; }

  // ---- pages and history (history.cpp) ------------------------------------------
  // Opens a page and notifies; a navigation that was running is stale.
  void open(const QString& page);
  // Opens the live viewer page on `username`'s stream, or on a clip (the
  // username then is empty); signed out the target waits for the next
  // sign-in as a pending notification.
  void openLive(const QString& username, std::optional<QString> clipSlug = std::nullopt);
  // Opens the settings on one of their tabs.
  void openSettings(const QString& tab);
  // Pushes the place of now onto the back list (at most kHistoryLimit) and
  // empties the forward list.
  void _recordLocation();
  void navigateBack();
  void navigateForward();
  bool canGoBack() const;
  bool canGoForward() const;
  // Whether the place may be restored now: the user may still reach its
  // guild and read its channel.
  bool _historyAllowed(const Location& location) const;
  // Makes the place current without fetching its history.
  void _restoreHistory(const Location& location);

  // ---- selection (selection.cpp, guild_selection.cpp) -----------------------------
  // Opens a guild of the user's list on its entry channel, or the preview of
  // a guild outside it; nothing for a restricted, sanctioned or
  // guardian-locked session. The empty id opens the direct messages with no
  // guild.
  QCoro::Task<void> selectGuild(QString guildId, bool previewVoice = true);
  // Opens the guild, its entry channel (the remembered one with
  // restoreLast), then its members and emojis.
  QCoro::Task<void> _selectGuild(Guild guild, bool previewVoice = true, bool restoreLast = false);
  // Opens a channel the user may read, with its cached history at once and
  // its newest page after; otherwise the failure text "noPermission" (or
  // "ageVerificationRequired"). Runs without waiting up to its first
  // request, so the caller reads the new guild and channel right after the
  // call. Never fails: failures become state.
  QCoro::Task<void> selectChannel(Channel channel, ChannelSelection options = {});
  // No guild open any more (the direct messages' side); the open channel
  // stays until the next selection.
  void leaveGuild();
  // The channel a guild opens on.
  std::optional<Channel> entryChannel(const Guild& guild, bool restoreLast) const;
  // Remembers a text channel as its guild's last one.
  void _rememberChannel(const Channel& channel);
  // The remembered channel of each guild, by guild id.
  QHash<QString, QString> _lastChannels() const;
  // Opens the settings page of a guild the user may edit; a guild outside
  // the list is fetched first (its failure reaches the caller).
  QCoro::Task<void> openGuildSettings(Guild guild);
  ChatComposerScope chatComposerScope() const;
  // Only while `channelId` is the open channel and may be read.
  std::optional<ForumAccessScope> forumAccessScope(const QString& channelId) const;
  // Closes the open thread.
  void closeThread();
  // Every link that should act inside the client. `previewVoice` reaches
  // only the channel selection of a channel link.
  QCoro::Task<void> handleLink(QString link, bool previewVoice = true);
  // Opens what a pressed notification is about (a conversation, a call, an
  // invitation, a page); signed out it is kept for the next sign-in.
  // Completes once the target is selected.
  QCoro::Task<void> routeNotification(Json payload);
  // A notification asked the help page to open its report desk, or the
  // friends page its pending or its accepted tab: the page opens and the
  // screen takes the request once.
  void requestHelpReports();
  bool takeHelpReportsRequest();
  bool helpReportsRequested() const { return openHelpReports_; }
  void requestFriendsTab(bool requests, bool accepted);
  bool takeFriendRequestsRequest();
  bool takeFriendAcceptedRequest();
  bool friendRequestsRequested() const { return openFriendRequests_; }
  bool friendAcceptedRequested() const { return openFriendAccepted_; }
  // The desktop friends page's tab ("online" at first). It outlives a
  // sign-out: the page opens where the user left it.
  const QString& friendsTab() const { return friendsTab_; }
  // The friends header picked a tab: both one-shot requests are dropped and
  // the tab is kept; steps the revision.
  void selectFriendsTab(const QString& tab);
  // Shows the profile behind a profile link; signed out (or locked) the
  // name is kept for the next bootstrap. A 404 drops the kept name, other
  // refusals keep it and show the failure.
  QCoro::Task<void> openProfileLink(QString username);
  // A navigation that leads somewhere on its own, started from outside this
  // area (a join, a preview): the new counter value it compares with later.
  qint64 _beginNavigation();
  // Forgets the invite code kept for later.
  void clearPendingInvite();
  // Drops the pending group invitation and notifies.
  void dismissGroupInvite();

  // The state's own moves, whose caller notifies: a page shown without a
  // navigation of the user's (a lock, an ended call, a removed place), and
  // the open guild or channel closed because it went away.
  void showPage(const QString& page);
  // The voice channel shown without being joined: a join clears it, a
  // failed join brings back what was shown before.
  void setVoicePreview(std::optional<QString> channelId);
  void closePlace();
  void closeChannel();
  // Whether the welcome of an official community shows.
  void showCommunityWelcome(bool shown);
  // Both notify through the root's changed(), as the chat page rebuilds on
  // them.
  void setPendingThread(std::optional<QString> channelId);
  void setShowMembers(bool shown);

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
  // What a channel selection captured before its first request.
  struct SelectionCapture {
    QString userId;
    qint64 messageAccess = 0;
    qint64 navigation = 0;
    qint64 ticket = 0;
    QString channelId;
  };
  // What a guild selection captured.
  struct GuildCapture {
    QString userId;
    std::optional<QString> sessionFamily;
    const void* api = nullptr;
    QString guildId;
    // `guildSelections_` when it started.
    qint64 selection = 0;
  };
  bool selectionCurrent(const SelectionCapture& capture) const;
  bool guildSelectionCurrent(const GuildCapture& capture) const;
  // Restricted to its standing, sanctioned or guardian-locked.
  bool locked() const;
  Location here() const;
  // Steps 20 on of a selection: the newest page, the voice states, the
  // cache; false when the selection went stale.
  QCoro::Task<void> loadNewestPage(Channel channel, SelectionCapture capture, bool notice);
  // Opens the context window around a message; true when the target was
  // missing and the selection goes on as a plain one.
  QCoro::Task<bool> openContextWindow(Channel channel, QString targetId, SelectionCapture capture);
  // The place of a guild that is not in the list (its settings page).
  void showOutsideGuild(Guild guild, const QString& page);

  QString guildId_;
  std::optional<Guild> outsideGuild_;
  QString channelId_;
  QString page_ = QStringLiteral("chat");
  QString settingsTab_ = QStringLiteral("myAccount");
  QList<Location> backHistory_;
  QList<Location> forwardHistory_;
  qint64 _navigationGeneration_ = 0;
  // Guild selections started (opening none among them). The guild's members
  // and emojis belong to the guild, not to its channel: moving to another
  // channel or page of the same guild leaves them current; another guild
  // selection, or the guild closing, does not.
  qint64 guildSelections_ = 0;
  qint64 _selectionTicket_ = 0;
  std::optional<QString> voicePreviewId_;
  std::optional<Json> pendingNotification_;
  std::optional<QString> pendingLink_;
  std::optional<QString> pendingInvite_;
  std::optional<QString> pendingProfile_;
  std::optional<QString> pendingGroupInvite_;
  std::optional<User> linkedProfileUser_;
  qint64 _profileLinkGeneration_ = 0;
  bool welcomeCommunity_ = false;
  QString liveUser_;
  std::optional<QString> liveClip_;
  QString _liveReturnPage_ = QStringLiteral("explore");
  std::optional<QString> pendingThread_;
  bool showMembers_ = true;
  bool openHelpReports_ = false;
  bool openFriendRequests_ = false;
  bool openFriendAccepted_ = false;
  QString friendsTab_ = QStringLiteral("online");
};

}  // namespace kivora
