#pragma once
// The long-lived services the state owns beside its four positional ones.
// production() and the tests fill what they need; every member left empty is
// created by the state itself (the standby forms until each subsystem brings
// its real service).
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "engine/method_channel.h"
#include "model/async/clock.h"
#include "services/calls/p2p_call_interface.h"
#include "services/desktop/activity_service_interface.h"
#include "services/desktop/desktop_alerts_interface.h"
#include "services/desktop/desktop_updater_interface.h"
#include "services/desktop/game_library_interface.h"
#include "services/desktop/global_push_to_talk_interface.h"
#include "services/live/live_publisher_interface.h"
#include "services/media/audio_ducking_interface.h"
#include "services/media/noise_suppression_interface.h"
#include "services/media/soundboard_player_interface.h"
#include "services/typing/typing_style_controller_interface.h"
#include "services/voice/adaptive_voice_interface.h"
#include "services/voice/call_presentation_interface.h"

namespace kivora {

class Preferences;
class WindowManager;

struct KivoraServices {
  // Time for every timer of the state; null: the system clock.
  Clock* clock = nullptr;
  std::unique_ptr<DesktopAlerts> alerts;
  std::unique_ptr<DesktopUpdater> updater;
  std::unique_ptr<GlobalPushToTalk> pushToTalk;
  std::unique_ptr<GameLibrary> gameLibrary;
  std::unique_ptr<NoiseSuppression> noiseSuppression;
  std::unique_ptr<P2PCall> callEngine;
  std::unique_ptr<CallPresentation> callPresentation;
  std::unique_ptr<AudioDucking> audioDucking;
  // Made on first use with the state's playing policy.
  std::function<std::unique_ptr<SoundboardPlayer>(SoundboardPolicy)> soundboardPlayer;
  // Made on first use with a test for a running call or voice channel.
  std::function<std::unique_ptr<LivePublisher>(std::function<bool()> inCallOrVoice)> livePublisher;
  // Made by the first bootstrap with the activity callback.
  std::function<std::unique_ptr<ActivityService>(ActivityService::OnActivity)> activityService;
  // Opens the preference store during initialize; null: the default file.
  std::function<std::unique_ptr<Preferences>()> openPreferences;
  // Reads a bundled asset by its name under the assets folder
  // ("l10n/app_en.arb"); null: the resources built into this layer.
  std::function<QByteArray(QString name)> readAsset;
  // Opens an address in the system's browser; false when none opened.
  std::function<QCoro::Task<bool>(QString url)> openUrl;
  // The system locale's language tag ("pt-BR"); null: the system's.
  std::function<QString()> systemLocaleTag;
  // Whether this run is the QA profile; null: qaRuntime().
  std::function<bool()> qaProfile;
  // Makes the typing-style controller on its first use, with the request
  // function bound to the session it is made for; null: no typing styles
  // are shown.
  std::function<std::unique_ptr<TypingStyleController>(TypingStyleRequest)> typingStyle;
  // Whether ducking is supported on this computer.
  bool duckingSupported = false;
  // The application's end of the runner's desktop channel, where the tray
  // state goes; none: the tray is never configured (a state without a
  // runner).
  std::optional<MethodChannel> desktopChannel;
  // The window the state is shown in (not owned); null: none. A restart for
  // an update that has no orderly shutdown to run closes it.
  WindowManager* window = nullptr;
};

}  // namespace kivora
