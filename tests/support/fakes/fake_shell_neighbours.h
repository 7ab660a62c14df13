/*
 * Lets a test see which dialogs and screens the shell opened without showing one. The overrides
 * that open something turn the hook and the ids in their arguments into one string and hand it to
 * record(), which fills two public lists in step. No override touches the widget it is given.
 */
#pragma once
// The shell's neighbouring screens for the tests: every hook records
// "hook" or "hook:argument" in call order, with the anchor it was given.
#include <QRectF>
#include <QSet>
#include <QStringList>
#include <optional>
#include <vector>

#include "ui/shell_neighbours.h"

namespace kivora::test {

class FakeShellNeighbours final : public ShellNeighbours {
 public:
  // Everything is offered unless a test withholds a hook.
  bool offers(NeighbourHook hook) const override { return !withheld.contains(int(hook)); }
  void inviteDialog(QWidget*, std::optional<Channel> channel, std::optional<QRectF> anchor) override {
    // A missing channel is recorded as "invite:none", so a test can tell it from an invite for a
    // channel, such as "invite:42".
    record(QStringLiteral("invite:") + (channel ? channel->id() : QStringLiteral("none")), anchor);
  }
  void createChannelDialog(QWidget*, std::optional<QString> parentId) override {
    record(QStringLiteral("createChannel:") + parentId.value_or(QStringLiteral("none")), std::nullopt);
  }
  void createEventDialog(QWidget*) override { record(QStringLiteral("createEvent"), std::nullopt); }
  void notificationPreferences(QWidget*, QString id, bool guildScope, std::optional<QRectF> anchor) override {
    record(QStringLiteral("notifications:") + id + (guildScope ? QStringLiteral(":guild") : QStringLiteral(":channel")),
           anchor);
  }
  void showGuildOnboarding(QWidget*, Guild guild) override {
    record(QStringLiteral("onboarding:") + guild.id(), std::nullopt);
  }
  void newGroup(QWidget*) override { record(QStringLiteral("newGroup"), std::nullopt); }
  void showQuickSwitch(QWidget*) override { record(QStringLiteral("quickSwitch"), std::nullopt); }
  void showProfile(QWidget*, User user, std::optional<QRectF> anchor) override {
    record(QStringLiteral("profile:") + user.id(), anchor);
  }
  void showProfileIdentity(QWidget*, User user, QRectF anchor) override {
    record(QStringLiteral("identity:") + user.id(), anchor);
  }
  void feedbackDialog(QWidget*) override { record(QStringLiteral("feedback"), std::nullopt); }
  void showStatusEditor(QWidget*, QRectF anchor) override { record(QStringLiteral("statusEditor"), anchor); }
  void showMobileVoicePreview(QWidget*, Channel channel) override {
    record(QStringLiteral("voicePreview:") + channel.id(), std::nullopt);
  }
  void showMobileServerDirectory(QWidget*, Guild guild, bool channels) override {
    // Only the true case gets a suffix: guild 7 gives "directory:7:channels" or plain
    // "directory:7".
    record(QStringLiteral("directory:") + guild.id() + (channels ? QStringLiteral(":channels") : QString()),
           std::nullopt);
  }

  QStringList calls;
  // Holds NeighbourHook values cast to int, the form offers() looks up. Withholding a hook changes
  // only that answer; calling the hook directly is still recorded.
  QSet<int> withheld;
  std::vector<std::optional<QRectF>> anchors;

 private:
  // Both lists grow by one on each call, so anchors[i] belongs to calls[i]. Hooks without an
  // anchor pass nullopt to keep the indexes aligned; a test that clears one list must clear the
  // other.
  void record(QString call, std::optional<QRectF> anchor) {
    calls << std::move(call);
    anchors.push_back(anchor);
  }
};

}  // namespace kivora::test
