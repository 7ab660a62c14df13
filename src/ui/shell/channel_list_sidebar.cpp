/*
 * Fills the sidebar with the open guild's channels, or the direct messages when no guild is open,
 * and shows the signed-in account below. Changes in navigation, community, session, voice and
 * texts all lead to refresh, which rebuilds the rows only when a key of what they show differs,
 * then marks the open channel and hands over to refreshSelf. Rows carry only text, so a click or
 * an activation turns its row number back into a channel through steppableChannels, the list the
 * rows were built from. The resulting action runs through perform and reaches the state by guarded
 * pointers.
 */
#include "ui/shell/channel_list_sidebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "model/records/user.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/perform.h"
#include "ui/kit/user_avatar.h"
#include "ui/shell/shell_metrics.h"
#include "ui/shell/channel_steps.h"

namespace kivora {

namespace {

// The first arg call fills %1 to %3 together; each later one fills the lowest marker left, so the
// order of the calls matters: radius is %4, list padding %5, item height padding %6 and width
// padding %7. The role is a pointer to a member of KivoraSurfaces, which lets the caller pick the
// background while the theme is resolved here.
QString listStyle(const KivoraTheme& theme, QColor KivoraSurfaces::*backgroundRole) {
  const KivoraSurfaces surfaces = KivoraSurfaces::ofTheme(theme);
  const QColor& background = surfaces.*backgroundRole;
  return QStringLiteral(
             "QListWidget { background: %1; border: none; color: %2; padding: %5px; }"
             "QListWidget::item { padding: %6px %7px; border-radius: %4px; }"
             "QListWidget::item:selected { background: %3; color: %2; }")
      .arg(cssColor(background), cssColor(theme.colors.onSurface), cssColor(surfaces.selected))
      .arg(theme.components.listRadius)
      .arg(kShellMetrics.listPadding)
      .arg(kShellMetrics.listItemPadding.height())
      .arg(kShellMetrics.listItemPadding.width());
}

// Coroutines of their own, not capturing lambdas: what they need is in
// their frame, whatever happens to the action that started them.
QCoro::Task<void> openChannelIn(QPointer<NavigationArea> navigation, Channel channel) {
  // The pointer turns null once the area is destroyed, and the action then ends quietly instead of
  // failing.
  if (!navigation) co_return;
  QCoro::Task<void> selected = navigation->selectChannel(std::move(channel));
  co_await std::move(selected);
}

QCoro::Task<void> joinVoiceIn(QPointer<VoiceArea> voice, Channel channel) {
  if (!voice) co_return;
  QCoro::Task<void> joining = voice->joinVoice(std::move(channel));
  co_await std::move(joining);
}

// Who is in a voice channel, by the names their voice states carry.
QString occupantsOf(const VoiceArea& voice, const QString& channelId) {
  // A channel without an entry gives an empty string, which refresh takes as nobody to name. Each
  // state falls back from display name to username to user id: two states with the display name
  // "Ana" and only the user id "42" give "Ana, 42".
  const auto list = voice.voiceStates().constFind(channelId);
  if (list == voice.voiceStates().cend()) return QString();
  QStringList names;
  for (const Json& state : *list) {
    const Json& user = field(state, "user");
    QString name = stringAt(user, "display_name");
    if (name.isEmpty()) name = stringAt(user, "username");
    if (name.isEmpty()) name = stringAt(state, "user_id");
    names << name;
  }
  return names.join(QStringLiteral(", "));
}

}  // namespace

QString directMessageName(const Channel& channel) {
  if (!channel.name().isEmpty()) return channel.name();
  // With neither a name nor a recipient the result is empty.
  if (const auto other = channel.recipient()) return User(other->get()).name();
  return QString();
}

ChannelListSidebar::ChannelListSidebar(ChannelListSidebarDeps deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("channelListSidebar"));
  const KivoraTheme& theme = KivoraTheme::of(this);
  auto* sideColumn = new QVBoxLayout(this);
  sideColumn->setContentsMargins(0, 0, 0, 0);
  sideColumn->setSpacing(0);
  listTitle_ = new QLabel(this);
  // Guild names are set by others, so the label must not read them as rich text. The account name
  // below gets the same treatment.
  listTitle_->setTextFormat(Qt::PlainText);
  listTitle_->setContentsMargins(kShellMetrics.listTitleMargins);
  listTitle_->setFont(theme.text.titleSmall.font());
  setThemedStyleSheet(listTitle_, [](const KivoraTheme& t) {
    return QStringLiteral("background: %1; color: %2;")
        .arg(cssColor(KivoraSurfaces::ofTheme(t).low), cssColor(t.colors.onSurface));
  });
  sideColumn->addWidget(listTitle_);
  channels_ = new QListWidget(this);
  channels_->setObjectName(QStringLiteral("channelList"));
  setThemedStyleSheet(channels_, [](const KivoraTheme& t) { return listStyle(t, &KivoraSurfaces::low); });
  sideColumn->addWidget(channels_, 1);
  selfRow_ = new QWidget(this);
  selfRow_->setObjectName(QStringLiteral("selfRow"));
  selfRow_->setAutoFillBackground(true);
  setThemedStyleSheet(selfRow_, [](const KivoraTheme& t) {
    return QStringLiteral("#selfRow { background: %1; }").arg(cssColor(KivoraSurfaces::ofTheme(t).lowest));
  });
  auto* selfLine = new QHBoxLayout(selfRow_);
  selfLine->setContentsMargins(kShellMetrics.selfRowMargins);
  selfLine->setSpacing(kShellMetrics.selfRowSpacing);
  selfName_ = new QLabel(selfRow_);
  selfName_->setTextFormat(Qt::PlainText);
  selfName_->setFont(theme.text.titleSmall.font());
  setThemedTextColor(selfName_, [](const KivoraTheme& t) { return t.colors.onSurface; });
  selfLine->addWidget(selfName_, 1);
  sideColumn->addWidget(selfRow_);

  // A click selects the channel; activation, connected further down, joins it if it is a voice
  // channel. Neither signal is emitted by setCurrentRow, so marking a row in refresh cannot start
  // a selection.
  connect(channels_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { chooseChannel(channels_->row(item)); });
  // Any of these may fire without changing what is shown here. refresh and refreshSelf compare
  // their keys first, which keeps the repeated calls cheap.
  connect(&deps_.navigation.revision(), &ValueSignalBase::changed, this, &ChannelListSidebar::refresh);
  connect(&deps_.community.revision(), &ValueSignalBase::changed, this, &ChannelListSidebar::refresh);
  connect(&deps_.session.revision(), &ValueSignalBase::changed, this, &ChannelListSidebar::refresh);
  connect(&deps_.voice.revision(), &ValueSignalBase::changed, this, &ChannelListSidebar::refresh);
  connect(channels_, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { activateChannel(channels_->row(item)); });
  deps_.texts.follow(this, [this] { refresh(); });
  // The first fill comes last, when every widget that refresh touches exists.
  refresh();
}

void ChannelListSidebar::refresh() {
  const NavigationArea& navigation = deps_.navigation;
  const std::optional<Guild> guild = navigation.guild();
  const std::optional<Channel> channel = navigation.channel();
  const QString guildId = guild ? guild->id() : QString();
  const QString channelId = channel ? channel->id() : QString();
  // The key joins everything the rows and title depend on, such as "4/2/g1/c7/en/9" for guild
  // revision 4, direct message revision 2, guild g1, channel c7, English and voice revision 9. It
  // holds slashes even with nothing open, so the first call differs from the empty builtFrom_ and
  // builds the list. Anything new that a row shows has to enter this key, or the row goes stale.
  const QString from = QStringLiteral("%1/%2/%3/%4/%5/%6")
                           .arg(deps_.community.guildsRevision())
                           .arg(deps_.community.dmsRevision())
                           .arg(guildId, channelId, deps_.texts.language())
                           .arg(deps_.voice.voiceStatesRevision());
  if (from != builtFrom_) {
    builtFrom_ = from;
    channels_->clear();
    const QList<Channel> list = steppableChannels(guild, deps_.community.dms());
    listTitle_->setText(guild ? guild->name() : deps_.texts.t(QStringLiteral("directMessages")));
    for (const Channel& c : list) {
      // Guild text channels get a "# " prefix and voice channels their plain name, followed by the
      // occupants if there are any. "Lounge" with Ana and Rui inside reads "Lounge — Ana, Rui".
      QString name = guild ? (c.voice() ? c.name() : QStringLiteral("# ") + c.name()) : directMessageName(c);
      if (guild && c.voice()) {
        const QString occupants = occupantsOf(deps_.voice, c.id());
        if (!occupants.isEmpty()) name += QStringLiteral(" — ") + occupants;
      }
      // Every channel gets a row, even one with an empty name: skipping one here would shift the
      // row numbers that chooseChannel and activateChannel use as indexes.
      new QListWidgetItem(name, channels_);
    }
  }
  // A click marks its row at once; a refused selection keeps the channel
  // open, so the mark goes back to it.
  const QList<Channel> listed = steppableChannels(guild, deps_.community.dms());
  // Stays -1 when no channel is open or the open one is not in this list, and setCurrentRow(-1)
  // then clears the mark. This runs even when the rows were kept, since a click can move the mark
  // without changing the key.
  int channelRow = -1;
  for (int i = 0; i < listed.size(); ++i)
    if (!channelId.isEmpty() && listed[i].id() == channelId) channelRow = i;
  if (channels_->currentRow() != channelRow) channels_->setCurrentRow(channelRow);
  refreshSelf();
}

void ChannelListSidebar::refreshSelf() {
  const std::optional<User>& user = deps_.session.user();
  // Rebuilt only when what it shows changes: a new avatar view would start
  // its picture over.
  const QString from = user ? user->id() + QLatin1Char('/') + user->avatar() + QLatin1Char('/') + user->name() : QString();
  if (from == selfFrom_) return;
  selfFrom_ = from;
  // Deleting the widget also takes it out of the row's layout. The pointer is cleared at once
  // because the function can return before a new avatar is made, and selfAvatar() hands it out.
  delete selfAvatar_;
  selfAvatar_ = nullptr;
  selfRow_->setVisible(user.has_value());
  selfName_->setText(user ? user->name() : QString());
  if (!user) return;
  selfAvatar_ = new UserAvatar(*user, kShellMetrics.selfAvatarSize, selfRow_);
  // Index 0 puts the avatar before the name, which has been in the layout since the constructor.
  static_cast<QHBoxLayout*>(selfRow_->layout())->insertWidget(0, selfAvatar_);
}

void ChannelListSidebar::chooseChannel(int row) {
  // The list is read again from the state instead of being stored with the rows. The range check
  // covers the -1 that QListWidget gives for an unknown item and a list that has become shorter
  // than the rows.
  const QList<Channel> list = steppableChannels(deps_.navigation.guild(), deps_.community.dms());
  if (row < 0 || row >= list.size()) return;
  QPointer<NavigationArea> navigation(&deps_.navigation);
  // Copied out because the list is local, while the action may run after this function has
  // returned.
  const Channel target = list[row];
  KAction open = [navigation, target] { return openChannelIn(navigation, target); };
  detach(perform(this, std::move(open)), "channel selection");
}

void ChannelListSidebar::activateChannel(int row) {
  const QList<Channel> list = steppableChannels(deps_.navigation.guild(), deps_.community.dms());
  // Activating any other kind of channel does nothing here; the click has its own handler for
  // selecting it.
  if (row < 0 || row >= list.size() || !list[row].voice()) return;
  QPointer<VoiceArea> voice(&deps_.voice);
  const Channel target = list[row];
  // perform asks before moving a session another device holds.
  KAction join = [voice, target] { return joinVoiceIn(voice, target); };
  detach(perform(this, std::move(join)), "voice join");
}

}  // namespace kivora
