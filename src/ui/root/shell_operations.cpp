/*
 * Moves the state between guilds, channels and threads, and turns links into such moves. The
 * methods keep nothing of their own: their results go into the KivoraState they are given, which
 * must outlive the returned tasks. handleLink sorts a link by scheme and host and ends in a
 * selection, a pending code in the state or a value stored for later. selectGuild finds the
 * guild's entry channel and hands it to selectChannel, which makes the access check.
 */
#include "ui/root/shell_operations.h"

#include <QRegularExpression>
#include <QUrl>

#include "model/guild_entry.h"
#include "model/links/site_hosts.h"
#include "model/permissions.h"
#include "platform/preferences.h"
#include "state/kivora_state.h"

namespace kivora {

namespace {

bool locked(const KivoraState& state) { return state.restricted || state.sanction || state.guardianLocked(); }

// Built on the first call and shared by later ones. The anchors make the whole segment count: 43
// characters of the listed set, no more and no fewer.
const QRegularExpression& longCode() {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
  return re;
}

// Empty pieces are dropped, so "/i//abc/" gives "i" and "abc", and a path of "/" gives an empty
// list. Callers must check the size before they index.
QStringList segments(const QUrl& url) {
  QStringList out;
  for (const QString& s : url.path(QUrl::FullyDecoded).split(QLatin1Char('/')))
    if (!s.isEmpty()) out.push_back(s);
  return out;
}

}  // namespace

QCoro::Task<void> ShellOperations::selectGuild(KivoraState& state, QString guildId) {
  if (locked(state)) co_return;
  std::optional<Guild> found;
  for (const Guild& g : std::as_const(state.guilds))
    if (g.id() == guildId) found = g;
  // A guild outside the user's list opens as a preview, which the joining
  // area brings.
  if (!found) co_return;
  ++state._navigationGeneration;
  state._activeThread.reset();
  state.guild = found;
  // The old channel belongs to the guild being left. Clearing it here also means selectChannel
  // finds no channel to compare with.
  state.channel.reset();
  state.members.clear();
  ++state.membersRevision;
  state.page = QStringLiteral("chat");
  const std::optional<Channel> entry =
      guildEntryChannel(*found, state.user ? &*state.user : nullptr, std::nullopt);
  // Without an entry channel the guild opens on an empty chat page. The listeners are told here
  // because selectChannel, which otherwise does it, is not reached.
  if (!entry) {
    state.notifyListeners();
    co_return;
  }
  co_await selectChannel(state, *entry);
}

QCoro::Task<void> ShellOperations::selectChannel(KivoraState& state, Channel channel) {
  ++state._navigationGeneration;
  if (!state.user || !Permissions::accessible(*state.user, channel.json())) {
    // The age text needs a signed-in user whose age_group is "adult" and a channel marked
    // age_restricted. Any other refusal, a missing user included, reads "noPermission". The
    // channel open before stays selected.
    const bool ageGate = state.user && isTrue(channel.json(), "age_restricted") &&
                         stringAt(state.user->json(), "age_group") == QLatin1String("adult");
    state.failure = state.t(ageGate ? QStringLiteral("ageVerificationRequired") : QStringLiteral("noPermission"));
    state.notifyListeners();
    co_return;
  }
  // Choosing the open channel again keeps its thread; a different channel drops it.
  if (!state.channel || state.channel->id() != channel.id()) state._activeThread.reset();
  state.channel = Channel(channel.json(), state.user->id());
  state.page = channel.voice() ? QStringLiteral("voice") : QStringLiteral("chat");
  state.failure.reset();
  state.notifyListeners();
  co_return;
}

QCoro::Task<void> ShellOperations::acknowledge(KivoraState&) { co_return; }

void ShellOperations::closeThread(KivoraState& state) {
  state._activeThread.reset();
  state.notifyListeners();
}

QCoro::Task<void> ShellOperations::handleLink(KivoraState& state, QString link) {
  const QUrl url(link, QUrl::StrictMode);
  if (!url.isValid()) co_return;
  const QStringList parts = segments(url);
  const bool site = url.scheme() == QLatin1String("https") && url.host() == SiteHosts::production().primary;

  if (site && parts.size() == 2 && parts[0] == QLatin1String("i")) {
    // The segment was decoded, so it is encoded again for the strict parse: "a b" becomes "a%20b".
    // The new link has the kivora scheme, so the recursion ends after one step.
    const QString invite = QStringLiteral("kivora://invite/") + QString::fromUtf8(QUrl::toPercentEncoding(parts[1]));
    co_await handleLink(state, invite);
    co_return;
  }
  if (url.scheme() != QLatin1String("kivora")) co_return;
  const QString host = url.host();
  if (host == QLatin1String("group-invite") && parts.size() == 1 && longCode().match(parts[0]).hasMatch()) {
    state.pendingGroupInvite = parts[0];
    state.notifyListeners();
  } else if (host == QLatin1String("web-login") && parts.size() == 1 && longCode().match(parts[0]).hasMatch()) {
    state.browserLoginCode = parts[0];
    state.notifyListeners();
  } else if (host == QLatin1String("invite") && !parts.isEmpty()) {
    state.pendingInvite = parts[0];
    // Signed out, the code is also written to the preferences; signed in, that stored copy is
    // removed and the join dialog takes over.
    if (!state.user) {
      if (state.preferences) state.preferences->setString(QStringLiteral("pending_invite"), parts[0]);
    } else {
      if (state.preferences) state.preferences->remove(QStringLiteral("pending_invite"));
      state.open(QStringLiteral("joinServer"));
    }
  } else if (host == QLatin1String("guild") && !parts.isEmpty()) {
    // One to nineteen digits without a leading zero: "42" passes, "0" and "042" do not.
    static const QRegularExpression id(QStringLiteral("^[1-9][0-9]{0,18}$"));
    if (!id.match(parts[0]).hasMatch()) co_return;
    if (!state.user) {
      if (state.preferences) state.preferences->setString(QStringLiteral("pending_guild_link"), parts[0]);
    } else if (!locked(state)) {
      co_await selectGuild(state, parts[0]);
    }
  } else if (host == QLatin1String("channel") && !parts.isEmpty() && state.user) {
    const QString channelId = parts[0];
    for (const Channel& dm : std::as_const(state.dms))
      if (dm.id() == channelId) {
        co_await selectChannel(state, dm);
        co_return;
      }
    for (const Guild& g : std::as_const(state.guilds))
      for (const Channel& c : g.channels())
        if (c.id() == channelId) {
          // The guild must come first: selectGuild clears the channel and opens the entry channel,
          // which would replace the linked one if the order were turned round.
          co_await selectGuild(state, g.id());
          co_await selectChannel(state, c);
          co_return;
        }
    state.failure = state.t(QStringLiteral("noPermission"));
    state.notifyListeners();
  }
  // Message, live, profile, sign-in and store links belong to their areas.
}

QCoro::Task<void> ShellOperations::openReportDesk(QWidget*) { co_return; }

}  // namespace kivora
