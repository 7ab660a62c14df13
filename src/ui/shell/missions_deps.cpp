/*
 * Connects the missions page to the application state through callbacks. Asking for the tasks
 * takes a fresh snapshot of the account, the servers, the messages, the voice connection and the
 * stored flags, lets missionTasks judge it, and then gives each task its action. The callbacks
 * hold a QPointer to the state, so they do nothing, or return an empty result, once it is gone.
 */
#include "ui/shell/missions_deps.h"

#include <QPointer>

#include "platform/preferences.h"
#include "services/voice/adaptive_voice_interface.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "ui/home/home_hero.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

namespace {

// Picks the action when the list is made; the returned closure checks the state again when it
// runs.
std::function<void()> missionAction(QPointer<KivoraState> root, const QString& key) {
  if (key == QLatin1String("missionMfa")) {
    return [root] {
      if (!root) return;
      root->navigation().open(QStringLiteral("settings"));
      // Only where the settings really opened (a restricted session stays).
      if (root->navigation().page() == QLatin1String("settings"))
        root->navigation().openSettings(QStringLiteral("myAccount"));
      root->changed();
    };
  }
  // The fallback for a key that none of the tests below match.
  QString page = QStringLiteral("profile");
  if (key == QLatin1String("missionServer")) page = QStringLiteral("explore");
  if (key == QLatin1String("missionMessage")) page = QStringLiteral("chat");
  if (key == QLatin1String("missionCall")) page = QStringLiteral("voice");
  return [root, page] {
    if (root) root->navigation().open(page);
  };
}

}  // namespace

QList<MissionTask> missionTasksOf(KivoraState& state) {
  MissionSnapshot snapshot;
  snapshot.user = state.session().user();
  snapshot.hasGuilds = !state.community().guilds().isEmpty();
  snapshot.messageCache = &state.messages().messageCache();
  snapshot.voiceConnected = state.voice().engine().connected();
  // Flags are stored per account id, so without preferences or a signed-in user they keep the
  // snapshot's defaults; a flag never written reads as false.
  if (Preferences* prefs = state.preferences(); prefs && snapshot.user) {
    const QString id = snapshot.user->id();
    snapshot.messageFlag = prefs->getBool(missionMessageFlagKey(id)).value_or(false);
    snapshot.callFlag = prefs->getBool(missionCallFlagKey(id)).value_or(false);
    snapshot.mfaFlag = prefs->getBool(missionMfaFlagKey(id)).value_or(false);
  }
  QList<MissionTask> tasks = missionTasks(snapshot);
  QPointer<KivoraState> root(&state);
  for (MissionTask& task : tasks) task.action = missionAction(root, task.key);
  return tasks;
}

MissionsDeps missionsDeps(KivoraState& state) {
  MissionsDeps deps;
  QPointer<KivoraState> root(&state);
  deps.tasks = [root] { return root ? missionTasksOf(*root) : QList<MissionTask>{}; };
  deps.open = [root](const QString& page) {
    if (root) root->navigation().open(page);
  };
  deps.hero = [root](QWidget* parent) -> QWidget* {
    if (!root) return nullptr;
    return new HomeHero(homeHeroDeps(*root), false, QStringLiteral("missions"), parent);
  };
  deps.texts = screenTexts(state);
  deps.follow = [root](QObject* receiver, std::function<void()> changed) {
    // With receiver as the context object, Qt drops the connection when the receiver is destroyed.
    if (root) QObject::connect(root.data(), &KivoraState::notified, receiver, std::move(changed));
  };
  deps.clock = &state.clock();
  return deps;
}

}  // namespace kivora
