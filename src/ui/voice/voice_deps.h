#pragma once
// What the voice screens read and call: the areas of the state they show
// (the voice room, the open place, the guilds and members, the session, the
// settings) and the neighbouring screens they open. The shell makes it from
// the state (src/ui/shell/voice_screen_deps.cpp).
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "model/records/user.h"
#include "ui/call/call_deps.h"
#include "ui/screen_texts.h"

class QWidget;

namespace kivora {

class Clock;
class HttpApi;
class CommunityArea;
class DesktopArea;
class MessagesArea;
class NavigationArea;
class SessionArea;
class VoiceArea;

struct VoiceDeps {
  ScreenTexts texts;
  QPointer<VoiceArea> voice;
  QPointer<NavigationArea> navigation;
  QPointer<CommunityArea> community;
  QPointer<SessionArea> session;
  QPointer<DesktopArea> desktop;
  QPointer<MessagesArea> messages;
  HttpApi* api = nullptr;
  Clock* clock = nullptr;
  // The state's own notification (the facade's changes reach the screens
  // through it).
  Follow notified;
  std::function<qint64()> languageRevision;
  // The renderers and neighbours of the call screens.
  std::optional<CallDeps> call;
  // The room's text chat; `embedded` leaves out the chat page's own panels.
  std::function<QWidget*(bool embedded, QWidget* parent)> chatPage;
  // Opens a section of the settings page.
  std::function<void(const QString& section)> openSettingsSection;
  // A person's profile, anchored at `context` where there is room.
  std::function<void(QWidget* context, User user)> showProfile;

  QString t(const QString& key) const { return texts.t ? texts.t(key) : key; }
  // The signed-in user's id; empty when signed out.
  QString selfId() const;
  std::optional<User> user() const;
};

}  // namespace kivora
