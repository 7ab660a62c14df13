#pragma once
// The dialogs, cards and sheets the sidebar, the server menu and the user
// footer open but that belong to screens of their own: invitations, new
// channels and events, notification preferences, the onboarding
// questionnaire, new groups, the quick switcher, profiles and feedback.
// The shell holds one object of this interface. A hook whose screen has not
// arrived yet is not offered: the views leave out the entries that would
// reach it instead of showing one that does nothing. Tests give the views a
// recording fake that offers everything.
#include <QRectF>
#include <QString>
#include <optional>

#include "model/records/channel.h"
#include "model/records/guild.h"
#include "model/records/user.h"

class QWidget;

namespace kivora {

class KivoraState;

// The hooks that may be missing from a build.
enum class NeighbourHook { inviteDialog, createEventDialog, newGroup, showProfileIdentity, feedbackDialog, showStatusEditor };

class ShellNeighbours {
 public:
  virtual ~ShellNeighbours() = default;

  // The hooks a view reaches: those provided on it or its nearest ancestor.
  static void provide(QWidget* subtree, ShellNeighbours* neighbours);
  static ShellNeighbours* of(const QWidget* view);
  // True when `hook` opens a screen of its own; a view shows no entry for a
  // hook that is not offered.
  static bool offered(const ShellNeighbours* neighbours, NeighbourHook hook) {
    return neighbours && neighbours->offers(hook);
  }

  virtual bool offers(NeighbourHook hook) const = 0;

  // An invite for `channel` (none: the dialog's own default channel).
  virtual void inviteDialog(QWidget* context, std::optional<Channel> channel, std::optional<QRectF> anchor) = 0;
  // A new channel of the open server, under `parentId` when given.
  virtual void createChannelDialog(QWidget* context, std::optional<QString> parentId) = 0;
  virtual void createEventDialog(QWidget* context) = 0;
  // The notification preferences of a server (`guildScope`) or a channel.
  virtual void notificationPreferences(QWidget* context, QString id, bool guildScope, std::optional<QRectF> anchor) = 0;
  virtual void showGuildOnboarding(QWidget* context, Guild guild) = 0;
  virtual void newGroup(QWidget* context) = 0;
  virtual void showQuickSwitch(QWidget* context) = 0;
  virtual void showProfile(QWidget* context, User user, std::optional<QRectF> anchor) = 0;
  virtual void showProfileIdentity(QWidget* context, User user, QRectF anchor) = 0;
  virtual void feedbackDialog(QWidget* context) = 0;
  // The editor of the signed-in user's custom status, anchored to `anchor`.
  virtual void showStatusEditor(QWidget* context, QRectF anchor) = 0;
  // The phone layout's sheets: a voice channel's preview and the server's
  // guide (or its channels and roles).
  virtual void showMobileVoicePreview(QWidget* context, Channel channel) = 0;
  virtual void showMobileServerDirectory(QWidget* context, Guild guild, bool channels) = 0;
};

// The shell's own hooks over the state: what exists of each neighbour.
class StateShellNeighbours final : public ShellNeighbours {
 public:
  explicit StateShellNeighbours(KivoraState& state) : state_(state) {}

  bool offers(NeighbourHook hook) const override;

  void inviteDialog(QWidget* context, std::optional<Channel> channel, std::optional<QRectF> anchor) override;
  void createChannelDialog(QWidget* context, std::optional<QString> parentId) override;
  void createEventDialog(QWidget* context) override;
  void notificationPreferences(QWidget* context, QString id, bool guildScope, std::optional<QRectF> anchor) override;
  void showGuildOnboarding(QWidget* context, Guild guild) override;
  void newGroup(QWidget* context) override;
  void showQuickSwitch(QWidget* context) override;
  void showProfile(QWidget* context, User user, std::optional<QRectF> anchor) override;
  void showProfileIdentity(QWidget* context, User user, QRectF anchor) override;
  void feedbackDialog(QWidget* context) override;
  void showStatusEditor(QWidget* context, QRectF anchor) override;
  void showMobileVoicePreview(QWidget* context, Channel channel) override;
  void showMobileServerDirectory(QWidget* context, Guild guild, bool channels) override;

 private:
  KivoraState& state_;
};

}  // namespace kivora
