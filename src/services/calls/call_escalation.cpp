/*
 * Moves a running peer-to-peer call onto the media server. escalate() asks the service first, then
 * goes through switchToSfu(), where concurrent callers share one runSwitch(); a failure there arms
 * a timer that comes back the same way. Each coroutine holds its own reference to the shared
 * State, so after an await it can still read `alive` and the hooks when the object is gone. The
 * run also compares the session generation with the one it began in and leaves the room when they
 * differ.
 */
#include "services/calls/call_escalation.h"

#include <exception>

#include "model/async/detach.h"
#include "services/calls/failure_text.h"

namespace kivora {

namespace {

// The room just joined is left again when the session moved on meanwhile.
QCoro::Task<void> leaveQuietly(CallMediaServer* sfu) {
  // An error let out here would count as a failed switch and could arm a retry for the session
  // that took over.
  try {
    QCoro::Task<void> leaving = sfu->leave();
    co_await std::move(leaving);
  } catch (...) {
  }
}

}  // namespace

// The State values are positional: not switching, alive, nothing settled. Reordering its fields
// could swap the two flags unnoticed.
CallEscalation::CallEscalation(Clock& clock, Hooks hooks)
    : state_(std::make_shared<State>(State{std::move(hooks), false, true, std::nullopt})), retry_(clock) {}

CallEscalation::~CallEscalation() { state_->alive = false; }

QCoro::Task<void> CallEscalation::escalate() {
  std::shared_ptr<State> state = state_;
  const Hooks& hooks = state->hooks;
  if (!hooks.open() || state->switching || hooks.mode() == QLatin1String("sfu")) co_return;
  QCoro::Task<Json> asking = hooks.post(QStringLiteral("escalate"));
  const Json answer = co_await std::move(asking);
  if (!state->alive) co_return;
  // With a closed session the call map stays as it is, and the switch below returns at its own
  // open check.
  if (hooks.open()) hooks.moveCall(object(field(answer, "call")));
  QCoro::Task<void> switching = switchToSfu();
  co_await std::move(switching);
}

QCoro::Task<void> CallEscalation::switchToSfu() {
  std::shared_ptr<State> state = state_;
  std::exception_ptr failure;
  try {
    QCoro::Task<void> running = flight_.run([state] { return runSwitch(state); });
    co_await std::move(running);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // The retry is armed before the error goes on to the caller. `alive` comes first because
  // armRetry() uses members.
  if (state->alive && state->hooks.open()) armRetry();
  std::rethrow_exception(failure);
}

void CallEscalation::armRetry() {
  std::shared_ptr<State> state = state_;
  retry_.start(kRetryMs, [this, state] {
    if (!state->alive || !state->hooks.open()) return;
    detach(retried(), "call media server retry");
  });
}

QCoro::Task<void> CallEscalation::retried() {
  std::shared_ptr<State> state = state_;
  try {
    QCoro::Task<void> again = switchToSfu();
    co_await std::move(again);
  } catch (...) {
    // switchToSfu() has already armed the next attempt when the session is still open, so this
    // only reports the error.
    if (state->alive && state->hooks.failed)
      state->hooks.failed(failureText(std::current_exception(), QStringLiteral("Call media server unavailable")));
  }
}

QCoro::Task<void> CallEscalation::runSwitch(std::shared_ptr<State> state) {
  const Hooks& hooks = state->hooks;
  if (!hooks.open() || state->switching) co_return;
  CallMediaServer* sfu = hooks.sfu();
  const qint64 generation = hooks.generation();
  // A switch that joined the room and failed afterwards is taken up again
  // from the re-application of the user's state: until that ran, a
  // deafened user would hear the room.
  const bool joined = hooks.mode() == QLatin1String("sfu") && sfu && sfu->connected();
  // Connected in generation 7 with `settled` empty or 6, the run goes on from the microphone step;
  // with 7 it has nothing left to do.
  if (joined && state->settled == generation) co_return;
  state->switching = true;
  const auto same = [&] { return state->alive && hooks.open() && hooks.generation() == generation; };
  try {
    if (!joined) {
      QCoro::Task<void> reporting = hooks.report();
      co_await std::move(reporting);
      if (!same()) {
        state->switching = false;
        co_return;
      }
      QCoro::Task<Json> fetching = hooks.post(QStringLiteral("sfu-token"));
      const Json token = co_await std::move(fetching);
      if (!same()) {
        state->switching = false;
        co_return;
      }
      // A failure before this line leaves the peers and local streams in place. The empty map
      // changes only the mode, which is "sfu" before the room is joined; that is why `joined` also
      // asks connected().
      hooks.moveCall(Json::object());
      hooks.setLimits(object(field(token, "limits")));
      QCoro::Task<void> removing = hooks.removePeers();
      co_await std::move(removing);
      QCoro::Task<void> releasing = hooks.releaseStreams();
      co_await std::move(releasing);

      sfu = hooks.sfu();
      if (!sfu) throw std::logic_error("Call media server unavailable");
      QCoro::Task<void> configuring = sfu->configure(hooks.local().options);
      co_await std::move(configuring);
      // Joins muted, so the microphone opens only in the step below, from the user's state at that
      // time.
      QCoro::Task<void> joining = sfu->join(token, true);
      co_await std::move(joining);
      if (!same()) {
        QCoro::Task<void> leaving = leaveQuietly(sfu);
        co_await std::move(leaving);
        state->switching = false;
        co_return;
      }
    }
    // The user can change settings during any await, so local() is read anew between steps. A user
    // who is unmuted but deafened still gets microphone(false).
    const LocalMedia heard = hooks.local();
    QCoro::Task<void> speaking = sfu->microphone(!heard.muted && !heard.deafened);
    co_await std::move(speaking);
    if (!same()) {
      QCoro::Task<void> leaving = leaveQuietly(sfu);
      co_await std::move(leaving);
      state->switching = false;
      co_return;
    }
    const LocalMedia seen = hooks.local();
    QCoro::Task<void> effects = sfu->setCameraEffects(seen.cameraEffects);
    co_await std::move(effects);
    if (!sfu->videoAllowed()) {
      hooks.videoRefused();
    } else {
      if (seen.cameraOn) {
        QCoro::Task<void> filming = sfu->camera(true);
        co_await std::move(filming);
      }
      // A room joined before keeps the share it already carries.
      if (seen.screenSharing && !(joined && sfu->sharing())) {
        try {
          QCoro::Task<void> sharing = sfu->share(true, seen.share);
          co_await std::move(sharing);
        } catch (const ScreenCaptureRefused&) {
          // Only this refusal is absorbed and the call goes on without the share; another error
          // ends the run and leads to a retry.
          hooks.shareStopped();
        }
      }
    }
    QCoro::Task<void> deafening = sfu->deafen(hooks.local().deafened);
    co_await std::move(deafening);
    // A copy of its own, since the loops suspend at each volume while the user may change them.
    const LocalMedia heardNow = hooks.local();
    for (const auto& [userId, volume] : heardNow.volumes) {
      QCoro::Task<void> applying = sfu->volume(userId, volume);
      co_await std::move(applying);
    }
    for (const auto& [streamId, volume] : heardNow.streamVolumes) {
      QCoro::Task<void> applying = sfu->streamVolume(streamId, volume);
      co_await std::move(applying);
    }
    if (!same()) {
      QCoro::Task<void> leaving = leaveQuietly(sfu);
      co_await std::move(leaving);
      state->switching = false;
      co_return;
    }
    state->settled = generation;
    hooks.switched();
  } catch (...) {
    // Left set, the flag would make the retry return at the guard on top without doing anything.
    state->switching = false;
    throw;
  }
  state->switching = false;
}

}  // namespace kivora
