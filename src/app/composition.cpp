#include "app/composition.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include <memory>

#include "data/http_api.h"
#include "data/socket_gateway.h"
#include "model/build_settings.h"
#include "platform/alert_audio.h"
#include "platform/linux/message_player_audio.h"
#include "platform/linux/module_microphone_recorder.h"
#include "platform/linux/x11_desktop_sources.h"
#include "platform/linux/module_pdf_viewer.h"
#include "platform/voice_note_recorder.h"
#include "ui/chat/file_preview_dialog.h"
#include "ui/chat/tile_context.h"
#include "ui/composer/voice_note_recorders.h"
#include "platform/linux/freedesktop_notifications.h"
#include "platform/linux/file_manager.h"
#include "platform/linux/keyring_token_vault.h"
#include "platform/linux/media_microphone_recorder.h"
#include "platform/media_module.h"
#include "platform/key_state_source.h"
#include "platform/preferences.h"
#include "services/calls/livekit_call_media_server.h"
#include "services/calls/mesh_call_engine.h"
#include "services/calls/webrtc_call_media.h"
#include "services/desktop/desktop_channel_alerts.h"
#include "services/media/soundboard_clip_player.h"
#include "services/desktop/linux_game_library.h"
#include "services/desktop/local_activity_service.h"
#include "services/desktop/package_updater.h"
#include "services/desktop/polled_push_to_talk.h"
#include "services/desktop/update_artifact_rules.h"
#include "services/typing/controle_digitando.h"
#include "services/voice/adaptive_voice_interface.h"
#include "services/voice/call_presentation.h"
#include "services/voice/livekit/livekit_room.h"
#include "services/voice/media_module_devices.h"
#include "services/voice/voice_facade.h"
#include "state/kivora_state.h"

namespace kivora {

namespace {

// The pictures of toasts live beside the preferences; the QA profile keeps
// its own.
QString notificationImageFolder() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (data.isEmpty()) return QString();
  return QDir(data).filePath(qaRuntime() ? QStringLiteral("notification-images-qa")
                                         : QStringLiteral("notification-images"));
}

// The call engine's requests to the service through the state's API.
MeshCallEngine::Requests serviceRequests(HttpApi* api) {
  return [api](QString method, QString path, std::optional<Json> body) {
    return api->request(std::move(method), std::move(path), std::move(body));
  };
}

// Calls on the media module, opened on the first call. Against a service on
// this machine (the development service, whose ./run keeps everything on
// loopback) the peers also gather loopback candidates, as the media-server
// room does for a media server on loopback.
WebrtcCallMedia::Setup callMediaSetup() {
  WebrtcCallMedia::Setup media;
  media.engines = [] { return systemMediaEngines(); };
  media.loopbackCandidates = isLoopbackHost(QUrl(BuildSettings::current().apiBase).host());
  return media;
}

}  // namespace

// Every flag names a part composeProductionState wires unconditionally;
// one that becomes optional there reads its condition here too.
ComposedParts productionParts() {
  ComposedParts parts;
  parts.audioPlayer = true;    // systemAlertAudio and the message players
  parts.videoPlayer = true;    // the message players' videos
  parts.dropTarget = true;     // the conversation's file drops
  parts.callMedia = true;      // WebrtcCallMedia of both call engines
  parts.roomClient = true;     // LiveKitRoom of every voice session
  parts.recorder = true;       // MediaMicrophoneRecorder, ModuleMicrophoneRecorder
  parts.fileSelector = true;   // DialogFilePicker of the screens
  parts.fileSaver = true;      // the save dialog of attachments
  parts.screenCapture = true;  // X11DesktopSources of the voice engine
  return parts;
}

std::unique_ptr<KivoraState> composeProductionState(MethodChannel desktopChannel, WindowManager* window) {
  // The QA profile keeps its preferences apart from the everyday one.
  if (qaRuntime()) Preferences::setPrefix(QStringLiteral("kivora.qa."));
  const BuildSettings& build = BuildSettings::current();
  auto api = std::make_unique<HttpApi>(build.apiBase);
  auto gateway = std::make_unique<SocketGateway>(build.gatewayUrl);
  // Voice runs on the media server the service names at each join; the
  // media module is opened at the first connect, so a start maps none of it.
  LiveKitVoiceSetup voiceSetup;
  voiceSetup.clock = &Clock::system();
  voiceSetup.roomFactory = [](const RoomOptions& options) -> std::unique_ptr<MediaRoom> {
    LiveKitRoomSetup room;
    room.clock = &Clock::system();
    return std::make_unique<LiveKitRoom>(std::move(room), options);
  };
  // The voice-activity gate listens to a 16 kHz capture of its own; the
  // device lists follow the device monitor (both on the media module).
  voiceSetup.gateFactory = [] {
    return std::make_unique<VoiceActivityGate>(
        std::make_unique<MediaMicrophoneRecorder>([] { return systemMediaEngines(); }), Clock::system());
  };
  voiceSetup.devices =
      std::make_shared<VoiceDeviceCache>(new MediaModuleDevices([] { return systemMediaEngines(); }, qApp));
  // Screens and windows come from the X server, off the interface thread.
  voiceSetup.desktopSources = std::make_shared<X11DesktopSources>();
  // A voice room that starts peer to peer runs the call engine of direct
  // calls under the room's paths; it moves to the session's media-server
  // engine when the mesh cannot hold.
  VoiceFacade::CallFactory callFactory = [](HttpApi* api, LiveKitVoice* liveKit,
                                            QString apiPrefix) -> std::unique_ptr<P2PCall> {
    QPointer<LiveKitVoice> engine(liveKit);
    auto server = std::make_shared<LiveKitCallMediaServer>([engine] { return engine.data(); });
    auto call = std::make_unique<MeshCallEngine>(
        serviceRequests(api), Clock::system(), nullptr, [server] { return server.get(); }, std::move(apiPrefix));
    call->adoptMedia(std::make_unique<WebrtcCallMedia>(callMediaSetup()));
    return call;
  };
  auto voice = std::make_unique<VoiceFacade>(api.get(), std::make_unique<LiveKitVoice>(std::move(voiceSetup)),
                                             std::move(callFactory));
  auto vault = std::make_unique<KeyringTokenVault>();
  KivoraServices services;
  // Direct calls connect peer to peer on the media module's webrtcbin; the
  // module is opened on the first call. The state owns the API, which
  // outlives the engine it holds. A call that cannot hold moves to the
  // voice facade's media-server engine of the moment.
  {
    QPointer<VoiceFacade> facade(voice.get());
    auto server = std::make_shared<LiveKitCallMediaServer>(
        [facade] { return facade ? facade->liveKit() : static_cast<LiveKitVoice*>(nullptr); });
    auto engine = std::make_unique<MeshCallEngine>(serviceRequests(api.get()), Clock::system(), nullptr,
                                                   [server] { return server.get(); });
    engine->adoptMedia(std::make_unique<WebrtcCallMedia>(callMediaSetup()));
    services.callEngine = std::move(engine);
  }
  DesktopAlertsParts alerts;
  alerts.toasts = std::make_unique<FreedesktopNotifications>();
  alerts.audio = systemAlertAudio(soundModulePath());
  alerts.imageFolder = notificationImageFolder();
  services.alerts = std::make_unique<DesktopChannelAlerts>(desktopChannel, std::move(alerts));
  services.desktopChannel = desktopChannel;
  services.window = window;
  setMessagePlayers(systemMessagePlayers(messagePlayerModulePath()));
  // Soundboard clips (and the conversation's library sounds) play into the
  // playback mix of the media module, so a microphone's echo canceller
  // hears them as it hears the voices.
  {
    QPointer<HttpApi> clipApi(api.get());
    services.soundboardPlayer = [clipApi](SoundboardPolicy policy) -> std::unique_ptr<SoundboardPlayer> {
      SoundboardClipPlayer::Output output = [](ClipPlaybackSpec spec) -> std::unique_ptr<ClipPlayback> {
        MediaEngines* engines = systemMediaEngines();
        if (!engines) throw std::runtime_error("the media module is not available");
        return engines->createClipPlayback(std::move(spec));
      };
      return std::make_unique<SoundboardClipPlayer>(std::move(policy), clipApi, std::move(output));
    };
  }
  // The file preview's documents show through the PDF module, opened at the
  // first document.
  setPdfViewer(systemPdfViewer(pdfViewModulePath()));
  // Voice notes record from the microphone module, opened at the first one.
  setVoiceNoteRecorders([]() -> std::unique_ptr<VoiceNoteRecorder> {
    return std::make_unique<WavVoiceNoteRecorder>(std::make_unique<ModuleMicrophoneRecorder>(microphoneModulePath()));
  });
  // Push-to-talk reads the one bound key every 20 ms: system-wide on X11,
  // from our own windows where the session gives no more.
  services.pushToTalk = std::make_unique<PolledPushToTalk>(Clock::system(), systemKeyStateSource(qApp));
  services.callPresentation = std::make_unique<DesktopCallPresentation>(window, desktopChannel);
  services.typingStyle = [](TypingStyleRequest request) -> std::unique_ptr<TypingStyleController> {
    return std::make_unique<ControleDigitando>(std::move(request), QStringLiteral("kivora"), Clock::system());
  };

  const QString supportFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  services.gameLibrary = std::make_unique<LinuxGameLibrary>();
  services.activityService = [supportFolder](ActivityService::OnActivity onActivity) {
    LocalActivitySetup activity;
    activity.onActivity = std::move(onActivity);
    activity.supportFolder = supportFolder;
    return std::make_unique<LocalActivityService>(std::move(activity));
  };

  PackageUpdaterSetup update;
  update.manifestUrl =
      QUrl(build.siteBase + QStringLiteral("/download/") + updatePlatform() + QStringLiteral("/manifest.json"));
  update.downloadHosts = {build.updateHost, build.updateMirrorHost};
  update.supportFolder = supportFolder;
  update.showPackage = [](QString path) { return showInFileManager(std::move(path)); };
  update.runningVersion = clientVersion();
  auto updater = std::make_unique<PackageUpdater>(std::move(update));
  PackageUpdater* updaterView = updater.get();
  services.updater = std::move(updater);

  auto state = std::make_unique<KivoraState>(std::move(api), std::move(gateway), std::move(vault), std::move(voice),
                                             std::move(services));
  // The state owns the updater, so the store it hands out outlives every use.
  updaterView->setPreferences([s = state.get()] { return s->preferences(); });
  return state;
}

}  // namespace kivora
