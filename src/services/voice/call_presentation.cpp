/*
 * Moves the main window between its normal and compact shape and queues overlay updates for the
 * runner. enter() records bounds, maximized state and on-top state before it changes the window,
 * and restore() puts them back through restoreWindow(). Both mark their run with busy_ and
 * transition_, which finishTransition() clears before it wakes whoever waits. overlay() turns the
 * people into JSON, recognises a repeat by comparing that text with overlayKey_, and queues new
 * content on overlayChain_, where sendStep() checks the key once more just before sending.
 */
#include "services/voice/call_presentation.h"

#include <QPointer>
#include <QTextBoundaryFinder>
#include <coroutine>

#include "engine/encodable_json.h"
#include "engine/platform_exception.h"
#include "model/async/detach.h"

namespace kivora {

namespace {
const QSize kCompactSize(400, 300);
const QSize kCompactMinimum(320, 240);
const QSize kRestoredMinimum(1100, 680);

}  // namespace

// A completion that later callers wait on; resumed once.
struct DesktopCallPresentation::Transition {
  bool done = false;
  std::vector<std::coroutine_handle<>> waiters;
  // A resumed coroutine runs inside this call, so the list is moved to a local first and the loop
  // touches no member.
  void finish() {
    done = true;
    auto all = std::move(waiters);
    for (auto h : all) h.resume();
  }
};

namespace {
// Trivially destructible: GCC 12 may destroy a co_await temporary twice.
template <typename T>
struct Wait {
  // A bare pointer: the awaiting coroutine has to keep the transition alive itself, as restore()
  // does with `running`.
  T* t;
  bool await_ready() const noexcept { return t->done; }
  void await_suspend(std::coroutine_handle<> h) { t->waiters.push_back(h); }
  void await_resume() const noexcept {}
};
}  // namespace

DesktopCallPresentation::DesktopCallPresentation(WindowManager* window, MethodChannel channel, QObject* parent)
    : CallPresentation(parent), window_(window), channel_(std::move(channel)) {}

DesktopCallPresentation::~DesktopCallPresentation() = default;

// busy_ and transition_ are cleared before finish(), because a resumed restore() tests them at
// once. With both still set, its loop would find a finished transition again and again without
// suspending.
void DesktopCallPresentation::finishTransition() {
  busy_ = false;
  if (auto t = std::exchange(transition_, nullptr)) t->finish();
}

QCoro::Task<void> DesktopCallPresentation::enter() {
  // Returning early when already compact keeps savedBounds_ from being overwritten with the
  // compact window's own bounds.
  if (busy_ || compact_ || !window_) co_return;
  busy_ = true;
  transition_ = std::make_shared<Transition>();
  try {
    // Read before the first change. A set savedBounds_ is also what tells restoreWindow() that
    // there is something to put back.
    savedBounds_ = window_->bounds();
    wasMaximized_ = window_->isMaximized();
    wasAlwaysOnTop_ = window_->isAlwaysOnTop();
    // The minimum drops first: after an earlier restore it is 1100 x 680, which is larger than the
    // 400 x 300 asked for below.
    window_->setMinimumSize(kCompactMinimum);
    if (wasMaximized_) window_->unmaximize();
    window_->setSize(kCompactSize);
    window_->setAlwaysOnTop(true);
    window_->show();
    compact_ = true;
    emit notified();
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    // Undoes a half-made change. A second failure here is swallowed so that the caller gets the
    // first one.
    try {
      restoreWindow();
    } catch (...) {
    }
    finishTransition();
    std::rethrow_exception(failure);
  }
  finishTransition();
}

QCoro::Task<void> DesktopCallPresentation::restore() {
  QPointer<DesktopCallPresentation> self(this);
  // Tested again after each wake-up, since another waiter resumed earlier may have begun a
  // transition of its own.
  while (busy_) {
    std::shared_ptr<Transition> running = transition_;
    if (!running) break;
    co_await Wait<Transition>{running.get()};
    if (!self) co_return;
  }
  busy_ = true;
  transition_ = std::make_shared<Transition>();
  try {
    restoreWindow();
  } catch (...) {
    finishTransition();
    throw;
  }
  // Reached only when restoreWindow() did not throw; after a failure compact_ stays true and a
  // later call can try again.
  compact_ = false;
  if (!disposed_) emit notified();
  finishTransition();
}

void DesktopCallPresentation::restoreWindow() {
  if (!savedBounds_ || !window_) return;
  window_->setAlwaysOnTop(wasAlwaysOnTop_);
  window_->setMinimumSize(kRestoredMinimum);
  window_->setBounds(*savedBounds_);
  if (wasMaximized_) window_->maximize();
  // Dropped last, so a throw above keeps the bounds for another attempt.
  savedBounds_.reset();
}

QString DesktopCallPresentation::overlayName(const QString& name) {
  QString flat = name;
  for (QChar& c : flat) {
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t')) c = QLatin1Char(' ');
  }
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, flat);
  int count = 0;
  // Positions count UTF-16 units while `count` counts graphemes, so an emoji built from several
  // units is one step and is not cut in half. A name that ends before the limit comes back whole.
  while (graphemes.toNextBoundary() != -1) {
    if (++count == kMaxNameLength) return flat.left(static_cast<int>(graphemes.position()));
  }
  return flat;
}

QCoro::Task<void> DesktopCallPresentation::overlay(std::vector<Json> people, bool visible) {
  if (disposed_) co_return;
  Json entries = Json::array();
  // A hidden overlay carries an empty list, so all hidden updates have the same key whatever
  // people were passed.
  if (visible) {
    for (size_t i = 0; i < people.size() && i < static_cast<size_t>(kMaxPeople); ++i) {
      const Json& person = people[i];
      entries.push_back(Json{{"name", overlayName(string(field(person, "name"))).toStdString()},
                             {"speaking", isTrue(person, "speaking")},
                             {"muted", isTrue(person, "muted")}});
    }
  }
  Json argument{{"visible", visible}, {"people", entries}};
  const QString key = QString::fromStdString(dumpJson(argument));
  // A repeat of the last queued content sends nothing new; it completes when
  // the sends queued before it have.
  if (overlayKey_ == key) {
    auto waitForQueued = overlayChain_.run([] { return nothingToSend(); });
    co_await std::move(waitForQueued);
    co_return;
  }
  // Set before queueing, so that older steps still in the queue see they are outdated. With A
  // being sent and B then C queued, B's step finds C's key and returns, and C goes out.
  overlayKey_ = key;
  QPointer<DesktopCallPresentation> self(this);
  auto step = overlayChain_.run([self, key, argument] { return sendStep(self, key, argument); });
  co_await std::move(step);
}

QCoro::Task<void> DesktopCallPresentation::nothingToSend() { co_return; }

QCoro::Task<void> DesktopCallPresentation::sendStep(QPointer<DesktopCallPresentation> self, QString key,
                                                    Json argument) {
  // Only the newest queued content is sent.
  if (!self || self->disposed_ || self->overlayKey_ != key) co_return;
  // A copy, so the call does not depend on the presentation living through the wait.
  const MethodChannel channel = self->channel_;
  try {
    auto sent = channel.invokeMethod(QStringLiteral("callOverlay"), toEncodable(argument));
    co_await std::move(sent);
  } catch (const PlatformException&) {
    // The runner has no overlay (or refused it): forget what was sent, so
    // that the next update tries again.
    if (self) self->overlayKey_.reset();
  } catch (const MissingPluginException&) {
    if (self) self->overlayKey_.reset();
  }
}

void DesktopCallPresentation::dispose() {
  if (disposed_) return;
  // Set before the hide message, so queued overlay steps stop in sendStep(). The message itself
  // goes straight to the channel, not through overlayChain_, and a failure to send it is ignored.
  disposed_ = true;
  try {
    EncodableMap hide;
    hide.insert(EncodableValue(QStringLiteral("visible")), EncodableValue(false));
    channel_.invokeMethodWithoutReply(QStringLiteral("callOverlay"), EncodableValue(std::move(hide)));
  } catch (...) {
  }
}

}  // namespace kivora
