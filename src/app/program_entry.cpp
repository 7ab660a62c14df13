/*
 * Drives the start of the program and afterwards serves the runner's calls. run() settles whether
 * the start is hidden, creates the lifecycle, takes the hot keys, installs the exit, alert and
 * channel handlers, shows the root view and initialises the state; only then does it decide on the
 * tray and open links. Calls from the runner enter through handleCall(), which acts on the same
 * state and window and ends the program through the lifecycle's shutdown. Since the entry or the
 * state can vanish during a wait, the coroutines hold QPointers and test them after waiting,
 * before going on.
 */
#include "app/program_entry.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPixmapCache>
#include <QUuid>
#include <typeinfo>

#include "app/desktop_lifecycle.h"
#include "app/licence_registry.h"
#include "model/async/detach.h"
#include "platform/hot_key_registrar.h"
#include "platform/instance_message.h"
#include "platform/window_manager.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "ui/design/kivora_fonts.h"

namespace kivora {

namespace {

// A new random id for each registration, so that no two hot keys share one.
QString freshIdentifier() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The decoded-image cache holds 64 MiB at most.
constexpr int kImageCacheKiB = 65536;

// Coroutines of their own, not capturing lambdas: the guard is in their
// frame, whatever becomes of the handler that started them.
QCoro::Task<void> closeThroughShutdown(QPointer<DesktopLifecycle> lifecycle) {
  // False means the full shutdown: an exit asked for by the state does not end in the tray,
  // whatever the close setting says.
  if (lifecycle) co_await lifecycle->shutdown().close(false);
}

QCoro::Task<EncodableValue> answerDesktopCall(QPointer<ProgramEntry> entry, MethodCall call) {
  if (!entry) co_return EncodableValue();
  co_return co_await entry->handleCall(std::move(call));
}

}  // namespace

bool isStartLink(const QString& argument) { return instance::isHandOverLink(argument); }

ProgramEntry::ProgramEntry(EntryServices services, MethodChannel channel, QObject* parent)
    : QObject(parent), services_(std::move(services)), channel_(std::move(channel)) {}

ProgramEntry::~ProgramEntry() { channel_.setMethodCallHandler({}); }

DesktopLifecycle* ProgramEntry::lifecycle() const { return lifecycle_.data(); }

// The state, window, hot keys and clock in services_ must be set, as they are dereferenced here
// without a check; only showRoot may be empty. Meant to run once per entry, since each run
// connects another lifecycle to the window.
QCoro::Task<void> ProgramEntry::run(QStringList arguments) {
  QPointer<ProgramEntry> self(this);
  KivoraState& state = *services_.state;
  QPixmapCache::setCacheLimit(kImageCacheKiB);
  if (LicenceRegistry::application().entries().isEmpty())
    registerApplicationLicences(LicenceRegistry::application(), KivoraFonts::directory(),
                                QCoreApplication::applicationDirPath() + QStringLiteral("/assets/data"));

  // Settled before anything is shown, so that a hidden start does not flash the window first.
  startMinimized_ = co_await shouldStartMinimized(arguments);
  if (!self) co_return;

  lifecycle_ = new DesktopLifecycle(state, *services_.window, channel_, *services_.hotKeys, *services_.clock, this);
  services_.window->setPreventClose(true);
  if (!startMinimized_) showAndFocus();

  // Must finish before registerHotKeys() starts, or it could take away the keys registered there.
  co_await services_.hotKeys->unregisterAll();
  if (!self) co_return;
  co_await registerHotKeys();
  if (!self) co_return;

  state.setExitHandler([lifecycle = lifecycle_] { return closeThroughShutdown(lifecycle); });
  // A press on a toast brings the window forward before it opens anything.
  state.alerts().setWindowRaiser([self] {
    if (!self || !self->services_.window) return;
    self->services_.window->restore();
    self->showAndFocus();
  });
  // From here the runner's calls are answered, even while initialize() below is still waiting, so
  // handleCall() can meet a state that is not ready yet.
  channel_.setMethodCallHandler([self](MethodCall call) { return answerDesktopCall(self, std::move(call)); });
  if (services_.showRoot) services_.showRoot();

  // The plain reference says nothing about whether the state still lives; after each wait below,
  // guard has to be tested before state is used.
  QPointer<KivoraState> guard(&state);
  try {
    co_await state.initialize();
  } catch (const std::exception& e) {
    // The state stays uninitialised on its start-up screen; a hidden start
    // must still give the user a window to see that in.
    qDebug().noquote() << "Kivora: start-up failed:" << e.what();
    if (self && guard) showAndFocus();
    co_return;
  }
  if (!self || !guard) co_return;

  if (startMinimized_) {
    // No answer within 2000 ms counts as no tray, and the window is then shown although a hidden
    // start was asked for.
    const bool tray = co_await runnerHasTray(channel_, services_.clock, kHiddenStartTrayLimitMs);
    if (!self || !guard) co_return;
    if (tray) {
      services_.window->hide();
      state.desktop().setWindowVisible(false);
    } else {
      // Without a tray icon a hidden window could never be found again.
      showAndFocus();
    }
  }

  co_await services_.clock->sleep(0);
  if (!self || !guard) co_return;
  try {
    co_await openStartLinks(std::move(arguments));
  } catch (const std::exception& e) {
    qDebug().noquote() << "Kivora: start links stopped:" << e.what();
  }
}

// The command line flag decides alone, without asking the runner. Otherwise only a true answer
// hides the start; a failed call or an answer of another type gives a visible window.
QCoro::Task<bool> ProgramEntry::shouldStartMinimized(QStringList arguments) {
  if (arguments.contains(QString::fromLatin1(kStartMinimized))) co_return true;
  try {
    QCoro::Task<EncodableValue> asked = channel_.invokeMethod(QStringLiteral("startupLaunch"));
    const EncodableValue launch = co_await std::move(asked);
    co_return launch.toBool().value_or(false);
  } catch (...) {
    co_return false;
  }
}

QCoro::Task<void> ProgramEntry::registerHotKeys() {
  QPointer<ProgramEntry> self(this);
  QPointer<KivoraState> state(services_.state);
  struct VoiceKey {
    Qt::Key key;
    const char* name;
    QCoro::Task<void> (VoiceArea::*action)();
  };
  static const VoiceKey voiceKeys[] = {
      {Qt::Key_M, "mute", &VoiceArea::toggleMute},
      {Qt::Key_D, "deafen", &VoiceArea::toggleDeaf},
  };
  for (const VoiceKey& voiceKey : voiceKeys) {
    // Copied out of the table so that the handler, which runs long after this loop, holds the
    // value itself.
    const auto action = voiceKey.action;
    std::function<void()> onKeyDown = [state, action] {
      if (!state || !state->session().signedIn()) return;
      detach((state->voice().*action)(), "voice hot key");
    };
    QCoro::Task<bool> registering = services_.hotKeys->registerHotKey(
        freshIdentifier(), HotKey{Qt::ControlModifier | Qt::ShiftModifier, voiceKey.key}, std::move(onKeyDown));
    const bool taken = co_await std::move(registering);
    if (!self) co_return;
    // A refusal must not stop the start; the key simply does nothing.
    if (!taken) qDebug().noquote() << "Kivora:" << voiceKey.name << "shortcut unavailable";
  }
  for (int slot = 0; slot < 9; ++slot) {
    // The digit keys have consecutive codes: slot 0 gives key 1 and slot 8 gives key 9, while the
    // soundboard gets the slot counted from 0.
    const auto digit = static_cast<Qt::Key>(Qt::Key_1 + slot);
    std::function<void()> onKeyDown = [state, slot] {
      if (!state) return;
      detach(state->voice().playSoundboardShortcut(slot), "soundboard hot key");
    };
    QCoro::Task<bool> registering = services_.hotKeys->registerHotKey(
        freshIdentifier(), HotKey{Qt::ControlModifier | Qt::AltModifier, digit}, std::move(onKeyDown));
    const bool taken = co_await std::move(registering);
    if (!self) co_return;
    if (!taken) qDebug().noquote() << "Kivora: soundboard shortcut unavailable";
  }
}

QCoro::Task<void> ProgramEntry::openStartLinks(QStringList arguments) {
  QPointer<ProgramEntry> self(this);
  QPointer<KivoraState> state(services_.state);
  QCoro::Task<EncodableValue> identity = channel_.invokeMethod(QStringLiteral("identity"));
  // The answer is not used; the wait only makes sure this call is over before the initial link is
  // asked for. If it fails, the exception leaves this method and run() logs it, with no link
  // opened.
  co_await std::move(identity);
  if (!self || !state) co_return;
  QCoro::Task<EncodableValue> asked = channel_.invokeMethod(QStringLiteral("initialLink"));
  const EncodableValue initial = co_await std::move(asked);
  if (!self || !state) co_return;
  if (const std::optional<QString> link = initial.toString()) {
    co_await state->navigation().handleLink(*link);
    if (!self || !state) co_return;
  }
  // One link at a time, after the runner's own; the list is this coroutine's copy, so it stays
  // valid across the waits.
  for (const QString& argument : std::as_const(arguments)) {
    if (!isStartLink(argument)) continue;
    co_await state->navigation().handleLink(argument);
    if (!self || !state) co_return;
  }
}

void ProgramEntry::showAndFocus() {
  if (!services_.window) return;
  services_.window->show();
  services_.window->focus();
}

QCoro::Task<EncodableValue> ProgramEntry::handleCall(MethodCall call) {
  QPointer<ProgramEntry> self(this);
  QPointer<KivoraState> state(services_.state);
  if (!state) co_return EncodableValue();
  // Refers into call, which was passed by value and lives in this coroutine's frame, so the name
  // survives the waits below.
  const QString& method = call.method;
  if (method == QLatin1String("overlayAction")) {
    co_await state->voice().callPresentation().restore();
    if (!self || !state) co_return EncodableValue();
    showAndFocus();
    state->navigation().open(QStringLiteral("voice"));
  } else if (method == QLatin1String("exitForUpdate")) {
    // Skips the tray choice and waits for the shutdown steps, which dispose the state; nothing
    // after this line may use it.
    if (lifecycle_) co_await lifecycle_->shutdown().close(false);
  } else if (method == QLatin1String("trayAction")) {
    // A missing argument or one that is not text becomes an empty action, which matches no branch
    // of trayAction().
    const QString action = call.arguments.toString().value_or(QString());
    co_await trayAction(action);
  } else if (method == QLatin1String("activate")) {
    services_.window->restore();
    showAndFocus();
  } else if (method == QLatin1String("deepLink")) {
    const QString link = call.arguments.toString().value_or(QString());
    showAndFocus();
    co_await state->navigation().handleLink(link);
  }
  co_return EncodableValue();
}

QCoro::Task<void> ProgramEntry::trayAction(QString action) {
  QPointer<KivoraState> state(services_.state);
  if (!state) co_return;
  VoiceArea& voice = state->voice();
  const bool inMedia = voice.call() || voice.voiceChannel();
  if (action == QLatin1String("open")) {
    showAndFocus();
  } else if (action == QLatin1String("mute")) {
    // Sets an end time and does not add to an earlier one: pressed at 10,000 ms it mutes until
    // 3,610,000 ms, and a second press at 20,000 ms moves that to 3,620,000 ms.
    state->alerts().policy.mutedUntilMs = state->clock().nowMs() + kMuteForMs;
  } else if (action == QLatin1String("dnd")) {
    if (state->session().signedIn()) co_await state->desktop().setStatus(QStringLiteral("dnd"));
  } else if (action == QLatin1String("callMute") || action == QLatin1String("callDeaf")) {
    if (!inMedia) co_return;
    // As from the hot keys: the microphone and the flag change at once, and
    // a voice state the service refuses is only written down; the tray has
    // nowhere to show it.
    try {
      if (action == QLatin1String("callMute")) {
        QCoro::Task<void> muting = voice.toggleMute();
        co_await std::move(muting);
      } else {
        QCoro::Task<void> deafening = voice.toggleDeaf();
        co_await std::move(deafening);
      }
    } catch (const std::exception& e) {
      // Logs only the type of the failure, not its message.
      qDebug().noquote() << QStringLiteral("Kivora tray action failed: ") + QString::fromUtf8(typeid(e).name());
    }
  } else if (action == QLatin1String("callLeave")) {
    // A call goes first: if a voice channel is joined as well, this press ends the call alone.
    if (voice.call()) {
      co_await voice.hangUp();
    } else {
      co_await voice.leaveVoice();
    }
  } else if (action == QLatin1String("exit")) {
    // Memory only: the stored choice still hides to the tray next time.
    state->desktop().quitOnClose();
    // Goes through the window's close and not straight to the shutdown, so quitOnClose() has to
    // come before it.
    services_.window->close();
  }
}

}  // namespace kivora
