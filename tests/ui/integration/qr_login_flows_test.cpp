// The QR sign-in panel against the development service, its timers on the
// test's clock: it polls every two seconds, another signed-in client
// approves the code it shows, and a session that arrives for a panel that is
// gone is ended at the service. Secrets of the exchange stay out of the
// debug lines, the failure texts and the service's request log.
#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <mutex>

#include "data/http_api.h"
#include "model/links/kivora_qr_action.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "support/dev_service_admin.h"
#include "support/dev_service_suite.h"
#include "support/fixtures/widget_fixture.h"
#include "support/qr_reader.h"
#include "ui/kit/k_qr_code.h"
#include "ui/qr/qr_login_panel.h"
#include "ui/shell/screen_deps.h"

namespace kivora::test {
namespace {

// Upper limit handed to waitUntil and await for answers of the real service process. The panel's
// own timers are not waited for: the tests move them with clock.advance.
constexpr int kQrPanelWait = 15000;

// Every debug line, warning and failure line the process writes meanwhile.
class CapturedLines {
 public:
  // The object is registered before the handler goes in, so a message that arrives right after the
  // install already has a place to land.
  CapturedLines() {
    current() = this;
    previous_ = qInstallMessageHandler(&CapturedLines::handle);
  }
  // Undone in the reverse order: the previous handler is back before the pointer is cleared.
  ~CapturedLines() {
    qInstallMessageHandler(previous_);
    current() = nullptr;
  }
  // Returns a copy made under the lock, so a caller can walk it while further messages are still
  // being added.
  QStringList lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  // Qt takes a plain function as message handler, which cannot carry an object, so the handler
  // finds its object here. There is one slot: two captures must not overlap, since the second
  // would replace the first and clear the slot when it ends.
  static CapturedLines*& current() {
    static CapturedLines* c = nullptr;
    return c;
  }
  // Messages are kept but not passed on to previous_, so they are missing from the usual output
  // while a capture lives. The lock is needed because Qt calls the handler on whichever thread
  // logs.
  static void handle(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (CapturedLines* c = current()) {
      std::lock_guard<std::mutex> lock(c->mutex_);
      c->lines_ << text;
    }
  }
  QtMessageHandler previous_ = nullptr;
  mutable std::mutex mutex_;
  QStringList lines_;
};

// A signed-out client whose state runs on the test's clock. A test calls open, then waitForCode,
// then moves time with nextPoll or clock.advance; the checks compare what the panel holds, what
// this client sent (count) and what the service got (received, lineagesOf). A test that deletes
// the panel itself sets the pointer to null.
class QrLoginPanelFlows : public DevServiceSuite {
 protected:
  void SetUp() override {
    DevServiceSuite::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so without this check
    // the fixture would be built on a service that is not ready.
    if (HasFatalFailure()) return;
    h = std::make_unique<WidgetFixture>(WidgetFixtureOptions{
        .state = {.signedIn = false, .texts = true, .service = service, .stateOnFakeClock = true}});
    h->root.initialize();
  }
  void TearDown() override {
    h.reset();
    // Sent after the fixture is destroyed, so this test's panel cannot answer it with a poll. A
    // test that an ASSERT ends while the app counts as hidden or suspended still leaves the active
    // state behind for the next one.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
  }

  // The panel as the sign-in dialog shows it; its first frame starts it.
  void open() {
    // The close callback just counts. The panel therefore outlives its own close, which lets a
    // test still question it, and a second call would show as closes == 2.
    panel = new QrLoginPanel(
        qrPanelDeps(*h->root.state), [this] { ++closes; }, h->window.get());
    h->show(panel);
    h->root.clock.flush();
  }
  // An error ends the wait too, so a failed start is reported at once instead of after the full
  // limit. After a retry this relies on the click having cleared the old error: with that still
  // set, the wait would end immediately and return false.
  bool waitForCode() {
    return waitUntil([&] { return panel->session().has_value() || panel->error().has_value(); }, kQrPanelWait) &&
           panel->session().has_value();
  }
  // Two seconds on, and the poll that falls due has its answer.
  void nextPoll() {
    // If no poll was due, polling() is already false and the wait passes at once, so callers check
    // count as well to know that a request went out.
    h->root.clock.advance(QrLoginPanel::pollMs);
    ASSERT_TRUE(waitUntil([&] { return !panel->polling(); }, kQrPanelWait));
    h->settle();
  }
  // Compares whole entries such as "POST /auth/qr/poll" in this client's own list, so an
  // Approver's calls are not counted. Paths here lack the /api/v1 that the path_prefix of a fault
  // needs.
  int count(const char* method, const char* path) const {
    int n = 0;
    for (const QString& r : h->root.requests())
      if (r == QString::fromLatin1(method) + QLatin1Char(' ') + QString::fromLatin1(path)) ++n;
    return n;
  }
  // Bodies the service recorded for this path, in the order of its list and from whichever client
  // sent them, unlike count.
  std::vector<Json> received(const char* path) {
    std::vector<Json> out;
    const Json memory = authState(*service);
    for (const Json& r : field(memory, "received"))
      if (r.value("path", std::string()) == path) out.push_back(r.value("body", Json()));
    return out;
  }
  // A missing label and a hidden one both give an empty string. isVisibleTo asks about visibility
  // within the panel, so the result does not depend on the window being on screen.
  QString shownText(const char* name) const {
    auto* label = panel->findChild<QLabel*>(QString::fromLatin1(name));
    return label && label->isVisibleTo(panel) ? label->text() : QString();
  }
  // Another client of the same account approves what the panel shows.
  struct Approver {
    // Signing in here opens a session of its own at the service, which the test that counts
    // lineages has to tell apart from the panel's.
    explicit Approver(DevServiceProcess* service) : fixture({.service = service}) {
      fixture.initialize();
      fixture.signIn(demo::kEmail, demo::kPassword);
    }
    Json call(const char* path, const Json& body) {
      return await(fixture.state->api().request(QStringLiteral("POST"), QString::fromLatin1(path), body), kQrPanelWait);
    }
    StateFixture fixture;
  };
  // Takes id and key out of the "qr" text rather than from the record's other fields, because the
  // text is what a scanning client gets. Text that does not parse gives an empty object, and a
  // missing key becomes an empty string.
  Json request(const Json& record) const {
    const std::optional<KivoraQrAction> action = KivoraQrAction::parse(stringAt(record, "qr"));
    if (!action) return Json::object();
    return Json{{"id", action->id.toStdString()}, {"key", action->key.value_or(QString()).toStdString()}};
  }
  std::vector<Json> lineagesOf(const char* userId) {
    std::vector<Json> out;
    const Json snapshot = service->state();
    for (const Json& s : field(snapshot, "sign_in_sessions"))
      if (s.value("user_id", std::string()) == userId) out.push_back(s);
    return out;
  }

  std::unique_ptr<WidgetFixture> h;
  QrLoginPanel* panel = nullptr;
  int closes = 0;
};

TEST_F(QrLoginPanelFlows, AsksForACodeNamingThisDeviceAndPollsFiveTimesInTenSeconds) {
  open();
  ASSERT_TRUE(waitForCode());
  const std::vector<Json> starts = received("/auth/qr/start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].value("device_name", std::string()), "Kivora · Linux");
  EXPECT_EQ(starts[0].value("platform", std::string()), "linux");
  EXPECT_EQ(shownText("qr-login-short-code"), stringAt(*panel->session(), "code"));
  EXPECT_EQ(shownText("qr-login-hint"), h->root.state->t(QStringLiteral("qrDesktopHint")));
  EXPECT_TRUE(panel->pollScheduled());
  EXPECT_EQ(count("POST", "/auth/qr/poll"), 0) << "the first poll waits two seconds";
  // Five steps of two seconds, with the answer awaited in between, because the answer arms the
  // next poll. A single jump of ten seconds would not give five requests.
  for (int i = 0; i < 5; ++i) nextPoll();
  EXPECT_EQ(count("POST", "/auth/qr/poll"), 5);
  EXPECT_TRUE(panel->pollScheduled());
  EXPECT_FALSE(h->root.state->session().signedIn());
  EXPECT_EQ(closes, 0);
}

TEST_F(QrLoginPanelFlows, TheDrawnCodeReadsBackAsTheServicesText) {
  open();
  ASSERT_TRUE(waitForCode());
  ASSERT_NE(panel->code(), nullptr);
  // Decodes the widget's rendered pixels, so a fault in the drawing is caught as well as a wrong
  // text.
  const std::optional<ReadQr> read = readQr(panel->code()->grab().toImage());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->text, stringAt(*panel->session(), "qr"));
  EXPECT_EQ(read->level, QStringLiteral("M"));
}

TEST_F(QrLoginPanelFlows, ASecondClientApprovesTheSameCodeAndThePanelSignsInAndCloses) {
  open();
  ASSERT_TRUE(waitForCode());
  const Json record = *panel->session();
  // One poll before the approval shows that a pending answer keeps the panel going.
  nextPoll();
  Approver approver(service);
  ASSERT_TRUE(approver.fixture.state->session().signedIn());
  const Json inspected = approver.call("/auth/qr/inspect", request(record));
  EXPECT_EQ(stringAt(inspected, "device_name"), QStringLiteral("Kivora · Linux"));
  EXPECT_EQ(stringAt(inspected, "platform"), QStringLiteral("linux"));
  EXPECT_EQ(stringAt(inspected, "code"), shownText("qr-login-short-code")) << "both devices show the same code";
  approver.call("/auth/qr/approve", request(record));

  // The wait is for the close callback and not for the end of the poll, since signing in and
  // closing are what follows an approved answer.
  h->root.clock.advance(QrLoginPanel::pollMs);
  ASSERT_TRUE(waitUntil([&] { return closes > 0; }, kQrPanelWait));
  EXPECT_EQ(closes, 1);
  ASSERT_TRUE(h->root.state->session().user().has_value());
  EXPECT_EQ(h->root.state->session().user()->id(), QString::fromLatin1(demo::kUserId));
  EXPECT_FALSE(panel->pollScheduled());
  // A logout is meant for a session that arrives after the panel is gone, not for one that was
  // taken.
  EXPECT_EQ(count("POST", "/auth/logout"), 0);
}

TEST_F(QrLoginPanelFlows, ARecordWithoutAnExpiryIsExpiredAtTheFirstPoll) {
  // A canned start answer with no "expires_at". The panel takes the missing end as already past,
  // so the first due poll turns into qrExpired without a request.
  service->setFaults({{"http", Json::array({{{"path_prefix", "/api/v1/auth/qr/start"},
                                             {"status", 200},
                                             {"body",
                                              {{"id", "abc"},
                                               {"poll_secret", "s3cret-of-the-poll"},
                                               {"qr", "kivora://login/abc?key=k3y"},
                                               {"code", "123-456"}}}}})}});
  open();
  ASSERT_TRUE(waitForCode());
  h->root.clock.advance(QrLoginPanel::pollMs);
  h->settle();
  ASSERT_TRUE(panel->error().has_value());
  EXPECT_EQ(*panel->error(), QStringLiteral("qrExpired"));
  EXPECT_FALSE(panel->session().has_value());
  EXPECT_EQ(shownText("qr-login-error"), h->root.state->t(QStringLiteral("qrExpired")));
  EXPECT_NE(buttonWithKey(panel, QStringLiteral("retry")), nullptr);
  EXPECT_EQ(count("POST", "/auth/qr/poll"), 0) << "an expired code is not polled";
  EXPECT_FALSE(panel->pollScheduled());
}

TEST_F(QrLoginPanelFlows, ExpiryIsReadOnTheClock) {
  // A real code of the service whose end, as the panel reads it, lies just
  // after the first poll on the test's clock.
  const Json device = {{"device_name", "Kivora · Linux"}, {"platform", "linux"}};
  // Asked of the service directly, so the id and secret in the canned answer below are ones it
  // knows and the first poll gets a regular reply.
  Json record = service->api("POST", QStringLiteral("/auth/qr/start"), &device).json;
  ASSERT_TRUE(record.is_object());
  // With pollMs at 2000 the end is now + 2001. The first poll, at now + 2000, is still in time;
  // the second, at now + 4000, finds the code expired and sends nothing, so the count stays at 1.
  record["expires_at"] = h->root.clock.nowMs() + QrLoginPanel::pollMs + 1;
  service->setFaults(
      {{"http", Json::array({{{"path_prefix", "/api/v1/auth/qr/start"}, {"status", 200}, {"body", record}}})}});
  open();
  ASSERT_TRUE(waitForCode());
  nextPoll();
  EXPECT_EQ(count("POST", "/auth/qr/poll"), 1) << "a millisecond before the end it still polls";
  EXPECT_FALSE(panel->error().has_value());
  h->root.clock.advance(QrLoginPanel::pollMs);
  h->settle();
  EXPECT_EQ(panel->error(), std::optional<QString>(QStringLiteral("qrExpired")));
  EXPECT_EQ(count("POST", "/auth/qr/poll"), 1);

  // Retry asks for a new code, which polls again.
  QTest::mouseClick(buttonWithKey(panel, QStringLiteral("retry")), Qt::LeftButton);
  ASSERT_TRUE(waitForCode());
  // This also shows that the canned start answer was used up by the first request: given again, it
  // would carry the same id.
  EXPECT_NE(stringAt(*panel->session(), "id"), stringAt(record, "id"));
  nextPoll();
  EXPECT_EQ(count("POST", "/auth/qr/poll"), 2);
  EXPECT_FALSE(panel->error().has_value());
}

TEST_F(QrLoginPanelFlows, ClosingWithAnApprovalInFlightEndsThatSessionAndSignsNobodyIn) {
  open();
  ASSERT_TRUE(waitForCode());
  const Json record = *panel->session();
  Approver approver(service);
  approver.call("/auth/qr/approve", request(record));
  // Holds the answer back for 700 ms, long enough for the panel to be deleted while the approved
  // session is on its way.
  service->setFaults({{"http", Json::array({{{"path_prefix", "/api/v1/auth/qr/poll"}, {"delay_head_ms", 700}}})}});
  h->root.clock.advance(QrLoginPanel::pollMs);
  ASSERT_TRUE(panel->polling());
  // The dialog closes while the answer is on its way.
  delete panel;
  panel = nullptr;
  ASSERT_TRUE(waitUntil([&] { return count("POST", "/auth/logout") == 1; }, kQrPanelWait));
  EXPECT_EQ(count("POST", "/auth/qr/poll"), 1);
  EXPECT_FALSE(h->root.state->session().signedIn()) << "nobody is signed in on the closed panel's device";
  EXPECT_EQ(closes, 0);
  const std::vector<Json> logouts = received("/auth/logout");
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_FALSE(logouts[0].value("refresh", std::string()).empty());
  // The approver's own session lives on; the one the late answer carried is over.
  const std::string family = approver.fixture.state->session().sessionFamily().value_or(QString()).toStdString();
  ASSERT_FALSE(family.empty());
  // Expected are two lineages: the approver's, not revoked, gives alive = 1, and the late one,
  // revoked, gives revoked = 1. Had the logout ended the approver's session instead, both would be
  // 0. It is polled because the client may list the logout before the service has carried it out.
  auto ended = [&] {
    int alive = 0, revoked = 0;
    for (const Json& lineage : lineagesOf(demo::kUserId)) {
      const bool over = lineage.value("revoked", false);
      if (lineage.value("family", std::string()) == family)
        alive += over ? 0 : 1;
      else
        revoked += over ? 1 : 0;
    }
    return alive == 1 && revoked == 1;
  };
  EXPECT_TRUE(waitUntil(ended, kQrPanelWait));
  EXPECT_EQ(lineagesOf(demo::kUserId).size(), 2u);
}

TEST_F(QrLoginPanelFlows, OnePollIsInFlightAtATime) {
  open();
  ASSERT_TRUE(waitForCode());
  service->setFaults({{"http", Json::array({{{"path_prefix", "/api/v1/auth/qr/poll"}, {"delay_head_ms", 700}}})}});
  h->root.clock.advance(QrLoginPanel::pollMs);
  ASSERT_TRUE(panel->polling());
  // Three things that could start a second poll while the first is out: a direct call, a return to
  // the foreground, and six seconds on the clock, which is three intervals.
  panel->poll();
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  h->root.clock.advance(QrLoginPanel::pollMs * 3);
  ASSERT_TRUE(waitUntil([&] { return !panel->polling(); }, kQrPanelWait));
  EXPECT_EQ(count("POST", "/auth/qr/poll"), 1);
  EXPECT_TRUE(panel->pollScheduled()) << "the next poll is armed by the answer";
}

TEST_F(QrLoginPanelFlows, LeavingTheForegroundStopsPollingAndComingBackPollsAtOnce) {
  open();
  ASSERT_TRUE(waitForCode());
  nextPoll();
  emit qApp->applicationStateChanged(Qt::ApplicationHidden);
  EXPECT_FALSE(panel->pollScheduled());
  // Ten seconds would hold five polls if the timer were still running.
  h->root.clock.advance(10'000);
  h->settle();
  EXPECT_EQ(count("POST", "/auth/qr/poll"), 1);
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_TRUE(panel->polling()) << "coming back polls at once";
  ASSERT_TRUE(waitUntil([&] { return !panel->polling(); }, kQrPanelWait));
  EXPECT_EQ(count("POST", "/auth/qr/poll"), 2);

  // An expiry that passed while away is noticed by that first poll.
  emit qApp->applicationStateChanged(Qt::ApplicationSuspended);
  // One millisecond past the end. The error is then checked without any wait, because the panel
  // decides on expiry before it sends anything, and the count stays at 2.
  h->root.clock.setNow(field(*panel->session(), "expires_at").get<qint64>() + 1);
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_EQ(panel->error(), std::optional<QString>(QStringLiteral("qrExpired")));
  EXPECT_EQ(count("POST", "/auth/qr/poll"), 2);
}

TEST_F(QrLoginPanelFlows, ASignInElsewhereStopsThePolling) {
  open();
  ASSERT_TRUE(waitForCode());
  // The same client signs in by password while the panel is open. When the first poll falls due
  // the panel must neither send it nor arm another.
  h->root.signIn(demo::kEmail, demo::kPassword);
  ASSERT_TRUE(h->root.state->session().signedIn());
  h->root.clock.advance(QrLoginPanel::pollMs);
  h->settle();
  EXPECT_FALSE(panel->pollScheduled());
  EXPECT_EQ(count("POST", "/auth/qr/poll"), 0);
}

TEST_F(QrLoginPanelFlows, TheSecretsStayOutOfDebugLinesFailureTextsAndTheRequestLog) {
  // Created before the panel opens, so the start of the exchange is covered too. It ends with the
  // test body, before TearDown runs.
  CapturedLines captured;
  open();
  ASSERT_TRUE(waitForCode());
  const Json record = *panel->session();
  nextPoll();
  // A refused poll: the failure shown is the panel's own text.
  service->setFaults({{"http", Json::array({{{"path_prefix", "/api/v1/auth/qr/poll"}, {"status", 500}}})}});
  nextPoll();
  EXPECT_EQ(panel->error(), std::optional<QString>(QStringLiteral("qrUnavailable")));
  // Kept now, because the retry below replaces the error on screen.
  const QString failure = shownText("qr-login-error");
  EXPECT_EQ(failure, h->root.state->t(QStringLiteral("qrUnavailable")));
  // A late session: the logout carries a refresh token.
  QTest::mouseClick(buttonWithKey(panel, QStringLiteral("retry")), Qt::LeftButton);
  ASSERT_TRUE(waitForCode());
  const Json second = *panel->session();
  Approver approver(service);
  approver.call("/auth/qr/approve", request(second));
  service->setFaults({{"http", Json::array({{{"path_prefix", "/api/v1/auth/qr/poll"}, {"delay_head_ms", 500}}})}});
  h->root.clock.advance(QrLoginPanel::pollMs);
  delete panel;
  panel = nullptr;
  ASSERT_TRUE(waitUntil([&] { return count("POST", "/auth/logout") == 1; }, kQrPanelWait));
  const std::vector<Json> logouts = received("/auth/logout");
  ASSERT_EQ(logouts.size(), 1u);
  const QString refresh = QString::fromStdString(logouts[0].value("refresh", std::string()));
  ASSERT_FALSE(refresh.isEmpty());

  QStringList secrets;
  // Both codes are checked, the polled one and the one approved late: the poll secret, the whole
  // QR text and the key inside it.
  for (const Json& r : {record, second})
    secrets << stringAt(r, "poll_secret") << stringAt(r, "qr") << stringAt(request(r), "key");
  secrets << refresh;
  // The whole log as one text, so a secret is found in whichever field it sits.
  const std::string log = service->requestLog().dump();
  for (const QString& secret : secrets) {
    // An empty string is found in every text, so a missing secret would make the checks below fail
    // with a misleading message.
    ASSERT_FALSE(secret.isEmpty());
    EXPECT_EQ(log.find(secret.toStdString()), std::string::npos) << "the request log holds a secret";
    EXPECT_FALSE(failure.contains(secret));
    for (const QString& line : captured.lines())
      EXPECT_FALSE(line.contains(secret)) << "a debug line holds a secret: " << line.toStdString();
  }
}

}  // namespace
}  // namespace kivora::test
