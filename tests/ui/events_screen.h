#pragma once
// The events calendar's screens over a signed-in state, with a service of
// the test's own: every request is recorded (method, path, body, query) and
// answered by the test, optionally held until the test lets it go. The open
// server has a voice and a text channel; the user is a verified adult. The
// browser, the system's launcher and the clipboard are recording fakes.
#include <QComboBox>
#include <QTest>
#include <coroutine>
#include <deque>

#include "model/events/event_time.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/design/k_motion.h"
#include "ui/events/events_deps.h"
#include "ui/kit/k_toast.h"
#include "ui/shell/screen_deps.h"

namespace kivora::test {

struct SentRequest {
  QString method;
  QString path;
  std::optional<Json> body;
  std::optional<QueryMap> query;
};

// Holds requests until the test opens it.
struct RequestGate {
  bool open = false;
  std::vector<std::coroutine_handle<>> waiters;
  void release() {
    open = true;
    auto waiting = std::move(waiters);
    for (auto h : waiting) h.resume();
  }
};
struct RequestGateAwaiter {
  RequestGate* gate;
  bool await_ready() const noexcept { return gate->open; }
  void await_suspend(std::coroutine_handle<> h) { gate->waiters.push_back(h); }
  void await_resume() const noexcept {}
};

inline Instant at(const char* iso) { return *readEventInstant(QString::fromLatin1(iso)); }

class EventsScreen : public WidgetFixture {
 public:
  explicit EventsScreen(QSize size = QSize(1280, 800), bool phone = false, Brightness b = Brightness::dark)
      : WidgetFixture(options(size, b)) {
    KMotion::setUserReduceMotion(true);
    if (phone) KivoraTheme::setFor(window.get(), &kivoraTheme(b, QStringLiteral("en"), true));
    window->show();
    settle();
  }
  // A held request stays held: the test's gate may be gone by now.
  ~EventsScreen() {
    closeWindow(window);
    KMotion::setUserReduceMotion(false);
  }
  static Options options(QSize size, Brightness b) {
    Options o;
    o.size = size;
    o.brightness = b;
    o.state.texts = true;
    return o;
  }

  Json guildJson = Json{{"id", "g1"},
                        {"name", "Lounge"},
                        {"game", "Starfall"},
                        {"channels", Json::array({Json{{"id", "v1"}, {"name", "Stage talk"}, {"type", "voice"}},
                                                  Json{{"id", "c1"}, {"name", "general"}, {"type", "text"}}})}};
  Json userJson = Json{{"id", "1"}, {"username", "me"}, {"age_group", "adult"}, {"flags", {{"verified_adult", true}}}};

  std::vector<SentRequest> sent;
  // Answers a request; may throw. None: null.
  std::function<Json(const SentRequest&)> answer;
  RequestGate* gate = nullptr;
  QStringList launched, opened, copied;
  bool launcherOpens = true;
  Instant now = at("2026-03-02T12:00:00Z");

  static QCoro::Task<Json> respond(EventsScreen* self, SentRequest request) {
    self->sent.push_back(request);
    if (self->gate && !self->gate->open) co_await RequestGateAwaiter{self->gate};
    if (!self->answer) co_return Json();
    Json reply = self->answer(request);
    co_return reply;
  }
  static QCoro::Task<bool> launch(EventsScreen* self, QString url) {
    self->launched << url;
    co_return self->launcherOpens;
  }
  static QCoro::Task<void> browse(EventsScreen* self, QString url) {
    self->opened << url;
    co_return;
  }

  EventsDeps deps() {
    EventsDeps d;
    d.texts = screenTexts(*root.state);
    d.request = [this](QString method, QString path, std::optional<Json> body, std::optional<QueryMap> query) {
      return respond(this, SentRequest{std::move(method), std::move(path), std::move(body), std::move(query)});
    };
    d.guild = [this]() -> std::optional<Guild> { return Guild(guildJson); };
    d.user = [this]() -> std::optional<User> { return User(userJson); };
    d.openExternal = [this](QString url) { return browse(this, std::move(url)); };
    d.launchUrl = [this](QString url) { return launch(this, std::move(url)); };
    d.copyText = [this](QString text) { copied << text; };
    d.now = [this] { return now; };
    return d;
  }

  QStringList toastTexts() const {
    QStringList out;
    if (KToasts* toasts = KToasts::of(window.get()))
      for (const auto& t : toasts->toasts()) out << t->text;
    return out;
  }
};

// Picks an entry of a choice by keyboard: focus, then arrow steps to it.
inline void chooseByKeyboard(QComboBox* box, const QVariant& value) {
  box->setFocus();
  const int target = box->findData(value);
  for (int guard = 0; guard < 10 && box->currentIndex() != target; ++guard)
    QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
}

// Picks an entry as a choice from the open list does: one activation.
inline void chooseOnce(QComboBox* box, const QVariant& value) {
  const int target = box->findData(value);
  box->setCurrentIndex(target);
  emit box->activated(target);
}

}  // namespace kivora::test
