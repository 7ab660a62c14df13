#pragma once
// Communities and contacts: guild list and rail, joining, invitations,
// members, direct messages and relationships, typing, threads, polls,
// onboarding and attention.
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <algorithm>
#include <coroutine>
#include <list>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>
#include <qcoro/qcorotask.h>

#include "model/async/clock.h"
#include "model/async/shared_task.h"
#include "model/json.h"
#include "model/records/channel.h"
#include "model/records/chat_attention.h"
#include "model/records/guild.h"
#include "model/records/guild_onboarding.h"
#include "model/records/message.h"
#include "model/records/pessoa_digitando.h"
#include "model/records/social_invitation.h"
#include "model/ordered_map.h"
#include "model/rail/guild_rail.h"
#include "model/rail/unread_table.h"
#include "services/typing/typing_style_controller_interface.h"
#include "state/community/thread_conversation.h"
#include "state/state_area.h"

namespace kivora {

class SessionArea;

namespace dispatch {
bool sameText(const Json& a, const Json& b);
}

class CommunityArea final : public StateArea {
  Q_OBJECT
 public:
  // A typing person lapses this long after the last report.
  static constexpr qint64 kTypingLapseMs = 7'000;

  using TypingStyleMaker = std::function<std::unique_ptr<TypingStyleController>(TypingStyleRequest)>;
  // The typing signal goes out at most once in this many whole seconds.
  static constexpr qint64 kTypingSendSeconds = 5;

  // `makeTypingStyle` makes the typing-style controller; empty: none.
  CommunityArea(KivoraState& root, TypingStyleMaker makeTypingStyle);
  ~CommunityArea() override;

  // Forgets the guild list, members, direct messages, relationships,
  // presences, typing people, the thread, attention and onboarding caches
  // and what a session must not pass on (forgetSessionCaches).
  void forgetAccount() override;
  // Drops the typing-style controller and stops the typing timers.
  void dispose() override;

  // ---- the account's communities and contacts ------------------------------
  const QList<Guild>& guilds() const { return guilds_; }
  qint64 guildsRevision() const { return guildsRevision_; }
  const std::vector<Json>& members() const { return members_; }
  qint64 membersRevision() const { return membersRevision_; }
  qint64 guildEmojisRevision() const { return guildEmojisRevision_; }
  // Presences and typing people step their own signals (presenceSignal,
  // typingSignal) instead of this area's revision: a flood of them must not
  // rebuild the screens of the lists.
  const QHash<QString, Json>& presences() const { return presences_; }
  // The presence record of a user; null when none is known.
  Json presence(const QString& userId) const { return presences_.value(userId); }
  const QList<Channel>& dms() const { return dms_; }
  qint64 dmsRevision() const { return dmsRevision_; }
  const std::vector<Json>& relationships() const { return relationships_; }
  qint64 relationshipsRevision() const { return relationshipsRevision_; }
  // Steps on every game-master badge event: a badge refresh that started
  // before it answers too late.
  qint64 badgeRefreshGeneration() const { return _badgeRefreshGeneration_; }

  // Moves the official guilds to the front, keeping the order otherwise.
  static void putOfficialFirst(QList<Guild>& guilds);
  // The guild list as the service sent it (bootstrap, READY); bumps
  // guildsRevision.
  void setGuilds(QList<Guild> guilds);
  // The direct messages; a one-to-one conversation without the other party
  // is left out. Bumps dmsRevision.
  void setDms(std::vector<Json> channels);
  void setRelationships(std::vector<Json> relationships);
  // Replaces every presence; a later record of the same user wins.
  void setPresences(std::vector<Json> presences);
  // One user's presence record, replaced whole; steps presenceSignal at the
  // next frame.
  void receivePresence(const Json& presence);
  // Bumps the revision counters of the lists (the root's changed()).
  void touchLists();

  // The listed guild with that id (a text equal to the guild's "id").
  const Guild* listedGuild(const Json& id) const;
  // A guild created or updated: merged over the listed record, which moves
  // to the end of the list before the official guilds are put first.
  void receiveGuild(const Json& guild);
  void removeGuild(const Json& guildId);
  // A role created, updated (both: `role` replaces the role with its id) or
  // deleted in a listed guild.
  void receiveRole(const Json& guildId, const Json& role, bool deleted);
  // Where a channel event landed: a listed guild, the direct messages (a
  // listed one, or a new one of a direct-message type), or nowhere.
  enum class ChannelPlace { none, guild, directMessage };
  // A guild channel or direct message created, updated or deleted.
  ChannelPlace receiveChannel(const Json& channel, bool deleted);
  // The user left the recipients of a direct message or group.
  void removeRecipient(const Json& channelId, const QString& userId);
  // A member of the open guild joined, changed (`member` replaces the
  // record of `userId`) or left.
  void receiveMember(const Json& member, const QString& userId, bool removed);
  // The open guild changed: its members are loaded anew.
  void forgetMembers();
  // The open guild's member list as the service sent it.
  void setMembers(std::vector<Json> members);
  // Custom emojis of every guild opened this run, by emoji id.
  const QHash<QString, Json>& guildEmojis() const { return guildEmojis_; }
  // A guild's emoji list: each emoji joins the held ones under its id.
  void addGuildEmojis(const Json& emojis);
  // The user a relationship is with ("user"."id", else "user_id").
  static QString relationshipUser(const Json& relationship);
  // A relationship added or changed: it replaces the user's earlier one.
  // Returns whether an incoming request of that user was held before.
  bool receiveRelationship(const Json& relationship);
  void removeRelationship(const Json& userId);

  // Calls edit(map) on every listed channel map with that id (read as
  // text): the channels of every guild, then the direct messages; the open
  // channel is one of them, read by id. An edit returns whether it changed
  // the map, and leaves it untouched when it returns false. A map only the
  // list holds is changed in place; otherwise the edit runs on a copy that
  // replaces the listed record, so a record kept anywhere else never
  // changes under its holder.
  template <typename Edit>
  void editChannel(const Json& channelId, Edit&& edit);
  // How many edits through editChannel changed a record, and the ids of
  // the latest of them since `since` (one per edit, in order): a view that
  // laid the channels out reads again only the ones edited. None when the
  // ids no longer reach back that far.
  qint64 channelEdits() const { return channelEdits_; }
  std::optional<QStringList> channelsEditedSince(qint64 since) const;

  // ---- the guild rail (guild_rail.cpp) ------------------------------------------
  // The arrangement as last loaded, applied or edited; one account's only.
  const RailNodes& railItems() const { return railItems_; }
  qint64 _railRevision() const { return _railRevision_; }
  const QSet<QString>& openRailFolders() const { return openRailFolders_; }
  // The arrangement to draw: the stored one merged with the guild list,
  // without the pins.
  RailNodes guildRail() const;
  // The guilds for lists that ignore folders: (unpinned in sort order,
  // pinned in pin order).
  QPair<QList<Guild>, QList<Guild>> railGuilds() const;
  // "alphabetical" or "recent".
  QString guildSort() const;
  QStringList pinnedGuilds() const;
  // The open folders, the stored copy, then the service's arrangement.
  QCoro::Task<void> loadGuildRail();
  // Adopts a served arrangement {"items", "revision"} unless it is older
  // than the applied one; an equal revision is applied again.
  void _applyRail(const Json& answer);
  // The gateway's GUILD_RAIL_UPDATE.
  void receiveRail(const Json& payload);
  void _railChanged();
  // Makes `list` the arrangement and saves it; a refusal (400, 403) reloads
  // the service's, a 404 keeps it, other failures reach the caller.
  QCoro::Task<void> arrangeRail(RailNodes list);
  // Saves the pins and the sort; a sort keeps only the hand-made folders.
  QCoro::Task<void> setRailPreferences(std::optional<QStringList> pins, std::optional<QString> sort = std::nullopt);
  // False when nothing could change (a sixth pin).
  QCoro::Task<bool> toggleGuildPin(QString guildId);
  QCoro::Task<void> moveGuildPin(QString guildId, int offset);
  // Opens the guild on its last channel (its preview when not joined).
  QCoro::Task<void> openGuildFromRail(QString guildId);
  // Acknowledges the guild's unread channels one after another.
  QCoro::Task<void> markGuildRead(Guild guild);
  // The edits start from guildRail, so the first saved edit places every
  // guild; a refused edit still saves the arrangement unchanged.
  QCoro::Task<void> dragGuildInRail(QString guildId, RailDrop drop);
  QCoro::Task<void> dragFolderInRail(QString folderId, int index);
  QCoro::Task<void> ungroupRailFolder(QString folderId);
  QCoro::Task<void> editRailFolder(QString folderId, std::optional<QString> name = std::nullopt,
                                   std::optional<int> color = std::nullopt, bool clearColor = false);
  QCoro::Task<void> toggleRailFolder(QString folderId);
  // (mentions, unread) for a guild's icon and a folder's.
  QPair<qint64, qint64> guildUnread(const Guild& guild) const;
  QPair<qint64, qint64> folderUnread(const RailFolder& folder) const;

  // ---- joining and previews (joining.cpp) ------------------------------------------
  // The preview shown on page "guildPreview"; {"id", "preview_error"} when
  // it could not be loaded.
  const std::optional<Json>& guildPreview() const { return guildPreview_; }
  // Joins the guild of an invite code and opens it, while the same session
  // stays on the same navigation and `stillWanted` (when given) answers
  // true; a failure reaches the caller only then.
  QCoro::Task<void> acceptInvite(QString code, std::function<bool()> stillWanted = {});
  // Joins the pending group conversation and opens it.
  QCoro::Task<void> acceptGroupInvite();
  // Joins or opens a guild of the public directory; the entry as it is now
  // ("joined" set once the guild joined the list).
  QCoro::Task<Json> enterDiscoveredGuild(Json entry);
  // Shows the preview of a guild the user is not in.
  QCoro::Task<void> openGuildPreview(QString guildId);
  QCoro::Task<void> installFreeLibrary(QString guildId, QString itemId);
  // Hides the welcome of an official community for good, for this user.
  void dismissCommunityWelcome();

  // ---- social invitations (social_invitations.cpp) ----------------------------------
  static constexpr int kSeenInvitations = 200;
  // Pending invitations, newest updates first.
  const QList<SocialInvitation>& socialInvitations() const { return socialInvitations_; }
  // None before the first load; false when the service offers none.
  const std::optional<bool>& socialInvitationsLoaded() const { return socialInvitationsLoaded_; }
  bool loadingSocialInvitations() const { return loadingSocialInvitations_; }
  bool socialInvitationsFailed() const { return socialInvitationsFailed_; }
  // The invitation opened in detail, and its loaded record.
  const std::optional<QString>& openInvitation() const { return openInvitation_; }
  const std::optional<SocialInvitation>& shownInvitation() const { return shownInvitation_; }
  bool loadingInvitation() const { return loadingInvitation_; }
  bool invitationFailed() const { return invitationFailed_; }
  // The notification of the invitation the in-app banner announces.
  const std::optional<Json>& invitationBanner() const { return invitationBanner_; }
  // Signed in, not disposed, and neither restricted, sanctioned nor
  // guardian-locked.
  bool _allowsSocialInvitations() const;
  QCoro::Task<void> refreshSocialInvitations();
  // Shows the list page (and reloads it), leaving any detail.
  QCoro::Task<void> openSocialInvitations();
  QCoro::Task<void> openSocialInvitation(QString id);
  // "accept", "decline" or "block"; true when done. An invitation gone on
  // the service is removed and false is returned.
  QCoro::Task<bool> respondToSocialInvitation(QString id, QString action);
  // SOCIAL_INVITATION_UPDATE.
  void receiveSocialInvitationUpdate(const Json& payload);
  // Marks an invitation announced; false when it already was (the banner
  // then stays quiet).
  bool _rememberSocialInvitation(const QString& id);
  // Removes it from the list, the detail and the banner; no notification.
  void forgetSocialInvitation(const QString& id);
  void _scheduleSocialInvitationExpiry();
  // Everything of the invitations goes, the announced ids and the four
  // invitation settings included; no notification.
  void _clearSocialInvitations();
  // The notification delivery shows an invitation's banner.
  void showInvitationBanner(Json payload);
  void dismissSocialInvitationBanner();
  // The badge count: the listed invitations once loaded, else the incoming
  // friend requests.
  int invitationCount() const;
  int incomingFriendRequests() const;

  // ---- direct messages (contacts.cpp, direct_messages.cpp) ---------------------
  // Completes recipients without a name or picture from their profiles;
  // completions running at once share one request per recipient.
  QCoro::Task<void> hydrateDmRecipients();
  // Removes the one-to-one conversations with that person; "home" opens
  // when one of them was open.
  void _dropDmsWith(const QString& userId);

  // ---- game-master badges (game_master_badges.cpp) ------------------------------
  // The remembered mark of the user, else the user's own "flags"."gm".
  bool hasGameMasterBadge(const User& user) const;
  // A copy of the user object with the mark applied; the input is left as
  // it is.
  static Json _withGameMasterBadge(const Json& user, bool gm);
  // USER_BADGES_UPDATE: the generation steps (a lookup running for the
  // user answers too late) and every held copy of the user is rewritten.
  void applyGameMasterBadge(const QString& userId, bool gm);
  // Remembers the mark and rewrites every held copy once; no notification.
  void _applyGameMasterBadge(const QString& userId, bool gm);
  // After READY: the remembered marks again, from the lists or the service.
  void refreshGameMasterBadges();

  // ---- threads, polls, onboarding (community_live.cpp) ---------------------------
  // The open channel is a guild channel whose threads the service offers.
  bool threadsAvailable() const;
  // Opens the thread of a message of the open channel (not of a reply).
  QCoro::Task<void> openThread(Message message);
  // Closes the open thread and notifies.
  void closeThread();
  // The next older (or newer) page of the open thread's replies.
  QCoro::Task<void> loadThread(std::shared_ptr<ThreadConversation> conversation, bool newer = false);
  // A channel's thread roots; none when the service offers none there. A
  // refusal other than "not offered" reaches the caller.
  QCoro::Task<std::optional<QList<Message>>> loadChannelThreads(Channel channel);
  // THREAD_UPDATE: the summary written into every held copy of the root.
  void applyThreadSummary(const QString& channelId, const QString& rootId, const Json& summary);
  bool pollsUnavailable() const { return pollsUnavailable_; }
  // Whether a poll may be created in the open channel.
  bool pollsAvailable() const;
  // Fails with the refusal shown to the user ("pollsUnavailable" without a
  // channel or polls, also when the service turns out to have none;
  // "noPermission" without the send permission), so that a form stays open
  // instead of looking as if the poll were made.
  QCoro::Task<void> createPoll(Json poll);
  // A vote (a list of option indices) or the end of the poll (none).
  QCoro::Task<void> changePoll(Message message, std::optional<QList<int>> options);
  // A poll's update merged into every held copy of its message.
  void applyPoll(const QString& channelId, const QString& messageId, const Json& update);
  // Loads a guild's questionnaire once (each time with `refresh`); never
  // fails.
  QCoro::Task<void> loadOnboarding(QString guildId, bool refresh = false);
  // The member's answers (question id -> option ids), then the reloads.
  QCoro::Task<void> submitOnboarding(QString guildId, Json answers);
  const QSet<QString>& onboardingLoading() const { return _onboardingLoading_; }
  const QSet<QString>& onboardingPrompted() const { return _onboardingPrompted_; }
  void markOnboardingPrompted(const QString& guildId);

  // ---- announcements and attention (chat_attention.cpp) -------------------------
  // Loads a channel's attention record; never fails.
  QCoro::Task<void> loadChatAttention(QString channelId);
  // Posts an announcement in the open channel; ApiError "forbidden" when
  // canAnnounce is false.
  QCoro::Task<void> createAnnouncement(Json announcement);
  QCoro::Task<void> readAnnouncement(Message message);
  // An announcement's update merged into every held copy; the read count
  // never goes down.
  void applyAnnouncement(const QString& channelId, const QString& messageId, const Json& update);
  bool chatAttentionAvailable() const;
  bool canAnnounce() const;
  bool canDecide() const;
  bool canMentionEveryone() const;

  // ---- friend requests (friend_requests.cpp) -------------------------------------
  // GET "/users/" + id: the person's public record.
  QCoro::Task<Json> fetchUser(QString userId);
  // PUT "/relationships/" + id: accepts the request that person sent.
  QCoro::Task<void> acceptFriendRequest(QString userId);
  // POST "/relationships" {"username"}: asks that person to be friends.
  QCoro::Task<void> sendFriendRequest(QString username);
  // POST "/relationships" {"identifier"}: "@" and a user name, or an address.
  QCoro::Task<void> sendFriendRequestTo(QString identifier);
  // POST "/relationships" {"identifier"}, or POST
  // "/relationships/cancel-by-email" to take back a request sent to an
  // address; the answer object (its "message" tells what happened).
  QCoro::Task<Json> requestFriendship(QString identifier, bool cancelEmail);
  // GET "/relationships": the account's list as the service holds it now.
  QCoro::Task<std::vector<Json>> fetchRelationships();
  // The list read again and kept (the open conversation's send state read
  // again with it); an answer arriving under another account is dropped.
  QCoro::Task<void> refreshRelationships();
  // PUT "/relationships/" + id + "/block" (no body).
  QCoro::Task<void> blockUser(QString userId);
  // DELETE "/relationships/" + id, "not found" counted as done: withdraws,
  // declines, unfriends or unblocks.
  QCoro::Task<void> dropRelationship(QString userId);
  // The one-to-one conversation with a person, opened: the one held, else
  // the one POST "/dms" {"recipient_id"} answers (kept with the others).
  QCoro::Task<void> openDm(QString userId);
  // A conversation the service answered, added to the list when no held
  // one has its id (no notification of its own); the held or added record.
  Channel keepDm(Json channel);

  // ---- link previews (link_previews.cpp) ----------------------------------------
  static constexpr int kLinkPreviews = 1000;
  static constexpr int kLinkPreviewUrlLength = 2048;
  // Only "http" or "https" addresses with a host and without user
  // information, of at most kLinkPreviewUrlLength characters.
  static bool previewableUrl(const QString& url);
  // The service's preview of a link, or none; never fails.
  QCoro::Task<std::optional<Json>> linkPreview(QString url);
  int linkPreviewCount() const { return static_cast<int>(_linkPreviewOrder_.size()); }

  // ---- permissions (permissions.cpp) ------------------------------------------
  // The signed-in user's bits in the open guild and channel.
  quint64 permissionMask() const;
  // Whether the user holds every bit of `bits` in the open guild and channel.
  bool can(quint64 bits) const;
  // The same for another channel: its guild's roles with the user's own
  // roles where that guild's members are loaded (the open guild), else the
  // "@everyone" role alone.
  bool canIn(const Channel& channel, quint64 bits) const;
  bool canEditGuild(const Guild& guild) const;
  // The open direct message's send-block code.
  std::optional<QString> dmSendCode() const;

  // ---- threads and attention ---------------------------------------------
  // The thread last opened, in whatever channel.
  const std::shared_ptr<ThreadConversation>& _activeThread() const { return _activeThread_; }
  // The open thread, while its root belongs to the open channel.
  ThreadConversation* activeThread() const;
  void setActiveThread(std::shared_ptr<ThreadConversation> thread);
  // A live reply for the open thread, taken unless the thread was opened
  // around an older reply it does not hold.
  void receiveThreadReply(const Message& reply);
  // A new copy of the message that is the thread's root.
  void receiveThreadRoot(const Message& message);
  // Closes the thread whose root is in that channel.
  void closeThreadIn(const QString& channelId);
  const QHash<QString, std::optional<GuildOnboarding>>& onboarding() const { return onboarding_; }
  const QHash<QString, ChatAttention>& chatAttention() const { return chatAttention_; }
  // Every attention record goes (an access or session change).
  void forgetAttention();
  void forgetAttention(const QString& channelId);
  // Replaces the first copy of a message this area holds (the thread's root
  // and replies, then the attention records) with `edit`'s result; the new
  // copy, or none when none is held.
  std::optional<Message> editHeldMessage(const QString& channelId, const QString& messageId,
                                         const std::function<Message(const Message&)>& edit);
  // A message of the open thread (its root or a reply) changed in any copy:
  // the thread's view rebuilds.
  void threadMessageChanged(const Message& message);
  // Guild channels whose thread list is available.
  const QSet<QString>& threadChannels() const { return threadChannels_; }
  void addThreadChannel(const QString& channelId);
  // Every copy this area holds of one message (the open thread's root and
  // replies, then the attention record's next message and announcements),
  // each replaced by `edit`'s result; the number replaced.
  int replaceHeldCopies(const QString& channelId, const QString& messageId,
                        const std::function<Message(const Message&)>& edit);
  // Every held copy of one message, in the store's order: the channel's
  // history, the context window, the open thread's root and replies, then
  // the attention record's next message and announcements.
  QList<Message> _communityMessages(const QString& channelId, const QString& messageId) const;

  // ---- typing (typing_people.cpp) ---------------------------------------------
  // In the order they started typing: the typing line names them so.
  const OrderedMap<QString, PessoaDigitando>& typingPeople() const { return typingPeople_; }
  // Steps whenever typingPeople changes or the window's focus moves while
  // someone types (the root's typingSignal).
  ValueSignal<int>* typingSignal() const;
  bool typingStyleEnabled() const { return typingStyleEnabled_; }
  qint64 typingStyleGeneration() const { return _typingStyleGeneration_; }
  // The composer's signal: "typing" for the open channel, at most once in
  // kTypingSendSeconds.
  void typing();
  // Someone types in the open channel; they lapse after kTypingLapseMs
  // unless reported again.
  void receiveTyping(PessoaDigitando person);
  void _removeTyping(const QString& userId);
  void _clearTyping();
  // The typing-style controller, made on first use while typing styles are
  // on for a signed-in, unrestricted session; none without a maker.
  TypingStyleController* typingStyle();
  // The service's typing-style capability from READY: turning it off resets
  // the styles, otherwise the controller's caches are dropped.
  void receiveTypingCapability(bool capability);
  // The styles a controller cached may be stale.
  void invalidateTypingStyles();
  // One typing-style request of the controller made under `generation`;
  // fails "session_changed" when the session moved before or during it.
  QCoro::Task<Json> _requestTypingStyle(qint64 generation, QString method, QString path, std::optional<Json> body);
  QCoro::Task<Json> reportTypingStyle(QString styleId, QString reason, QString details);
  // Staff: resets another account's style.
  QCoro::Task<Json> resetTypingStyleFor(QString accountId);
  // Styles off, the controller gone, the next typing signal sent at once
  // and nobody shown typing.
  void _resetTypingStyle();

  // ---- what a session hands on ----------------------------------------------
  // What no other account or session family may inherit: typing styles,
  // attention records, invitations and game-master badges.
  void forgetSessionCaches();

  // ---- operations whose work comes with their own areas ---------------------
  // The dispatcher and the bootstrap call them where the work belongs; each
  // does nothing yet beyond what its comment says.
  // Loads the open guild's member list; applied while the same account
  // keeps the guild open (and, with `unlessGuardianLocked`, is not locked).
  QCoro::Task<void> reloadMembers(QString guildId, bool unlessGuardianLocked = false);
  // Loads a guild's scheduled events into its record ("events").
  QCoro::Task<void> loadGuildEvents(QString guildId);

 Q_SIGNALS:
  // A scheduled event of the guild was made, changed or removed (the
  // gateway's GUILD_EVENT_*): whatever shows the guild's events reloads.
  void guildEventChanged(const QString& guildId);

 private:
  Guild* listedGuild(const Json& id);
  // The own role ids of the open guild's member list, kept per members
  // revision: the permission checks run for every row a screen paints.
  const QStringList& ownRoleIds() const;
  // A change made by a gateway event: the revision steps with the frame.
  void scheduleRevision();
  void noteChannelEdit(const Json& channelId);
  bool receiveDmChannel(const Json& channel, bool deleted);
  void mergeRecipient(const QString& recipientId, const Json& profile);
  // What the live features' answers are checked against.
  struct LiveScope {
    QString userId;
    std::optional<QString> family;
    qint64 messageAccess = 0;
    bool operator==(const LiveScope&) const = default;
  };
  LiveScope liveScope() const;
  struct LinkPreviewEntry {
    bool done = false;
    std::optional<Json> result;
    std::vector<std::coroutine_handle<>> waiters;
  };
  // Trivially destructible on purpose (GCC 12 may destroy a co_await
  // temporary twice).
  struct LinkPreviewAwaiter {
    LinkPreviewEntry* entry;
    bool await_ready() const noexcept { return entry->done; }
    void await_suspend(std::coroutine_handle<> h) { entry->waiters.push_back(h); }
    void await_resume() const noexcept {}
  };
  Message* findHeld(const QString& channelId, const QString& messageId);
  void _clearGameMasterBadges();
  void _resetCommunityLive();

  QList<Guild> guilds_;
  qint64 guildsRevision_ = 0;
  qint64 channelEdits_ = 0;
  QStringList editedChannels_;
  RailNodes railItems_;
  qint64 _railRevision_ = 0;
  QSet<QString> openRailFolders_;
  // The unread summary's "by_channel" by channel id, built once per summary.
  struct UnreadIndex {
    qint64 serial = -1;
    bool present = false;
    // By channel id: the decimal ids every channel has as numbers (a flat
    // table a long rail reads quickly), any other id by its text.
    UnreadTable byNumber;
    QHash<QString, QPair<qint64, qint64>> byText;
  };
  mutable UnreadIndex _unreadIndex_;
  // Each listed guild's channel ids, read once per guild list: the rail asks
  // for every icon's counts on every unread signal.
  struct ChannelIds {
    std::vector<quint64> numbers;
    QStringList texts;
  };
  struct GuildChannelIds {
    qint64 guildsRevision = -1;
    // By guild id: a record's address is no key, as a guild built for the
    // question alone may take the place of the one asked about before.
    std::unordered_map<std::string, ChannelIds> byGuild;
  };
  mutable GuildChannelIds _guildChannelIds_;
  // Each listed guild's counts under one summary, added up once per summary
  // and guild list: every unread signal asks the rail for all of them, and
  // a long rail's channels would otherwise be looked up again each time,
  // over an index too large to stay in the processor's caches.
  struct GuildTotals {
    qint64 serial = -1;
    qint64 guildsRevision = -1;
    std::unordered_map<std::string, QPair<qint64, qint64>> byGuild;
  };
  mutable GuildTotals _guildTotals_;
  const ChannelIds& channelIdsOf(const Guild& guild) const;
  QPair<qint64, qint64> countedIn(const UnreadIndex& index, const Guild& guild) const;
  const UnreadIndex& unreadIndex() const;
  // The signed-in user's id; empty when signed out.
  QString accountId() const;
  // Restricted to its standing, sanctioned or guardian-locked.
  static bool sessionLocked(const SessionArea& session);
  void forgetRail();
  std::vector<Json> members_;
  qint64 membersRevision_ = 0;
  QHash<QString, Json> guildEmojis_;
  struct OwnRoles {
    qint64 membersRevision = -1;
    QString userId;
    QStringList ids;
  };
  mutable OwnRoles _ownRoles_;
  QSet<QString> threadChannels_;
  QList<SocialInvitation> socialInvitations_;
  std::optional<bool> socialInvitationsLoaded_;
  bool loadingSocialInvitations_ = false;
  bool socialInvitationsFailed_ = false;
  std::optional<QString> openInvitation_;
  std::optional<SocialInvitation> shownInvitation_;
  bool loadingInvitation_ = false;
  bool invitationFailed_ = false;
  std::optional<Json> invitationBanner_;
  OrderedMap<QString, bool> _seenInvitations_;
  qint64 _invitationsGeneration_ = 0;
  qint64 _invitationGeneration_ = 0;
  ScopedTimer _invitationExpiryTimer_;
  std::optional<Json> guildPreview_;
  qint64 guildEmojisRevision_ = 0;
  QHash<QString, Json> presences_;
  QList<Channel> dms_;
  qint64 dmsRevision_ = 0;
  std::vector<Json> relationships_;
  qint64 relationshipsRevision_ = 0;
  qint64 _badgeRefreshGeneration_ = 0;
  std::shared_ptr<ThreadConversation> _activeThread_;
  QHash<QString, std::optional<GuildOnboarding>> onboarding_;
  QHash<QString, qint64> _onboardingGenerations_;
  QSet<QString> _onboardingLoading_;
  QSet<QString> _onboardingPrompted_;
  bool pollsUnavailable_ = false;
  QHash<QString, ChatAttention> chatAttention_;
  QHash<QString, qint64> _attentionGenerations_;
  QHash<QString, bool> _gameMasterBadges_;
  QHash<QString, std::shared_ptr<SharedTask<Json>>> _dmRecipientRequests_;
  std::list<std::pair<QString, std::shared_ptr<LinkPreviewEntry>>> _linkPreviewOrder_;
  QHash<QString, std::list<std::pair<QString, std::shared_ptr<LinkPreviewEntry>>>::iterator> _linkPreviewIndex_;
  OrderedMap<QString, PessoaDigitando> typingPeople_;
  qint64 _lastTypingSentMs_ = typingEpochMs();
  qint64 _typingStyleGeneration_ = 0;
  // 1 January 2000, local time: long enough ago that the next signal goes.
  static qint64 typingEpochMs();
  QHash<QString, TimerId> _typingTimers_;
  bool typingStyleEnabled_ = false;
  std::unique_ptr<TypingStyleController> _typingStyle_;
  TypingStyleMaker makeTypingStyle_;
};

template <typename Edit>
void CommunityArea::editChannel(const Json& channelId, Edit&& edit) {
  if (channelId.is_null()) return;
  // Every event walks all channels of all guilds: when both ids are texts
  // (as they always are) their bytes are compared without sameText's detour.
  const std::string* wanted = channelId.is_string() ? &channelId.get_ref<const std::string&>() : nullptr;
  auto sameId = [&](const Json& id) {
    if (wanted && id.is_string()) return id.get_ref<const std::string&>() == *wanted;
    return dispatch::sameText(id, channelId);
  };
  auto matches = [&](const Json& c) { return c.is_object() && sameId(field(c, "id")); };
  bool changed = false;
  for (qsizetype gi = 0; gi < guilds_.size(); ++gi) {
    // Read through the const list first: taking a record for change would
    // detach a list shared with a screen for every guild, matching or not.
    const Json& channels = field(std::as_const(guilds_)[gi].json(), "channels");
    if (!channels.is_array()) continue;
    const auto found = std::find_if(channels.begin(), channels.end(), matches);
    if (found == channels.end()) continue;
    // Channels before the first match cannot match: both passes below start there.
    const auto first = static_cast<std::size_t>(found - channels.begin());
    Guild& g = guilds_[gi];
    if (Json* map = g.editable(1)) {
      Json& held = (*map)["channels"];
      for (std::size_t i = first; i < held.size(); ++i)
        if (matches(held[i])) changed = edit(held[i]) || changed;
      continue;
    }
    std::optional<Json> next;
    for (std::size_t i = first; i < channels.size(); ++i) {
      const Json& c = channels[i];
      if (!matches(c)) continue;
      Json copy = c;
      if (!edit(copy)) continue;
      if (!next) next = g.json();
      (*next)["channels"][i] = std::move(copy);
    }
    if (next) {
      g = Guild(std::move(*next));
      changed = true;
    }
  }
  for (qsizetype di = 0; di < dms_.size(); ++di) {
    if (!sameId(field(std::as_const(dms_)[di].json(), "id"))) continue;
    Channel& c = dms_[di];
    if (Json* map = c.editable(1)) {
      changed = edit(*map) || changed;
      continue;
    }
    Json copy = c.json();
    if (!edit(copy)) continue;
    c = Channel(std::move(copy), c.viewerId());
    changed = true;
  }
  if (!changed) return;
  noteChannelEdit(channelId);
  scheduleRevision();
}

}  // namespace kivora
