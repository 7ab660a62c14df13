// The QR scanner page of a signed-in client against the development
// service: it approves the sign-in another client's QR panel shows (the
// same code on both, and the new device signs in), befriends by a friend
// code (accepting a waiting request with PUT instead of asking anew), and
// drops what an older read or another account would have it do.
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "data/http_api.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "support/dev_service_admin.h"
#include "support/dev_service_suite.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/kit/k_text_controller.h"
#include "ui/qr/qr_login_panel.h"
#include "ui/qr/qr_scanner_page.h"
#include "ui/shell/screen_deps.h"

namespace kivora::test {
namespace {

// Upper limit for waits on the service. The tests that prove something does not happen use a fixed
// qWait instead.
constexpr int kQrScanWait = 15000;

// A client signed in as the demo account with the scanner page open. Tests feed text to the page
// with readAndWait, confirm with approveAndWait, and then look at the page's action and message,
// at this client's requests (count) and at the bodies the service recorded (received).
class QrScannerFlows : public DevServiceSuite {
 protected:
  void SetUp() override {
    DevServiceSuite::SetUp();
    if (HasFatalFailure()) return;
    h = std::make_unique<WidgetFixture>(
        WidgetFixtureOptions{.state = {.signedIn = false, .texts = true, .service = service}});
    h->root.initialize();
    h->root.signIn(demo::kEmail, demo::kPassword);
    ASSERT_TRUE(h->root.state->session().signedIn());
    // The account's gateway is up: nothing of its start arrives later.
    ASSERT_TRUE(h->root.waitForReady());
    page = new QrScannerPage(qrScannerDeps(*h->root.state), h->window.get());
    h->show(page);
  }
  void TearDown() override { h.reset(); }

  // What the page does once its requests are answered.
  void readAndWait(const QString& text) {
    // The wait ends on an action or on a message, whichever the read leaves. One left over from an
    // earlier read would end it at once, so a test uses this helper for its first read.
    page->read(text);
    ASSERT_TRUE(waitUntil([&] { return page->action().has_value() || page->message().has_value(); }, kQrScanWait));
    h->settle();
  }
  void approveAndWait() {
    // The helper does not say whether the approval went through. A refusal also ends busy(), so
    // the caller reads message() and action() to tell the outcomes apart.
    page->approve();
    ASSERT_TRUE(waitUntil([&] { return !page->busy(); }, kQrScanWait));
    h->settle();
  }
  // An empty result means that the label is absent, hidden within the page or has no text.
  QString shown(const char* name) const {
    auto* label = page->findChild<QLabel*>(QString::fromLatin1(name));
    return label && label->isVisibleTo(page) ? label->text() : QString();
  }
  // Matches whole entries, so "POST /relationships" does not count a request to a path below it,
  // and a lookup of a person needs the full id.
  int count(const QString& request) const { return static_cast<int>(h->root.requests().count(request)); }
  std::vector<Json> received(const char* path) {
    std::vector<Json> out;
    const Json memory = authState(*service);
    for (const Json& r : field(memory, "received"))
      if (r.value("path", std::string()) == path) out.push_back(r.value("body", Json()));
    return out;
  }

  std::unique_ptr<WidgetFixture> h;
  QrScannerPage* page = nullptr;
};

TEST_F(QrScannerFlows, ApprovesTheCodeANewDevicesPanelShowsAndThatDeviceSignsIn) {
  // The new device is a second client on the same service. Its state runs on the test's clock, so
  // its panel does not poll until the test advances that clock.
  WidgetFixture device({.state = {.signedIn = false, .texts = true, .service = service, .stateOnFakeClock = true}});
  device.root.initialize();
  int closes = 0;
  auto* panel = new QrLoginPanel(
      qrPanelDeps(*device.root.state), [&closes] { ++closes; }, device.window.get());
  device.show(panel);
  device.root.clock.flush();
  ASSERT_TRUE(waitUntil([&] { return panel->session().has_value(); }, kQrScanWait));
  // Read before the approval, while the panel still shows the code.
  const QString shownCode = panel->findChild<QLabel*>(QStringLiteral("qr-login-short-code"))->text();

  // The space and the line break around the text stand for a sloppy paste: the page must still
  // recognise the code.
  readAndWait(QStringLiteral(" ") + stringAt(*panel->session(), "qr") + QStringLiteral("\n"));
  ASSERT_TRUE(page->action().has_value());
  EXPECT_EQ(page->action()->kind, QrActionKind::login);
  EXPECT_EQ(shown("qr-scan-title"), h->root.state->t(QStringLiteral("qrApproveLogin")));
  EXPECT_EQ(shown("qr-scan-device"), QStringLiteral("Kivora · Linux · linux"));
  EXPECT_EQ(shown("qr-scan-code"), shownCode) << "the approver sees the code the new device shows";
  EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("qr-scan-mfa")), nullptr) << "no two-step code is asked";

  approveAndWait();
  EXPECT_EQ(page->message(), std::optional<QString>(QStringLiteral("qrApproved")));
  EXPECT_FALSE(page->action().has_value());
  EXPECT_TRUE(page->linkField()->text().isEmpty());
  const std::vector<Json> approvals = received("/auth/qr/approve");
  ASSERT_EQ(approvals.size(), 1u);
  EXPECT_FALSE(approvals[0].contains("code")) << "an empty code field sends no code";

  // The approval is already stored at the service; this due poll is what brings the session to the
  // new device.
  device.root.clock.advance(QrLoginPanel::pollMs);
  ASSERT_TRUE(waitUntil([&] { return closes > 0; }, kQrScanWait));
  ASSERT_TRUE(device.root.state->session().user().has_value());
  EXPECT_EQ(device.root.state->session().user()->id(), QString::fromLatin1(demo::kUserId));
}

TEST_F(QrScannerFlows, AnApproverWithTwoStepSignInGivesItsCode) {
  // Switched on after SetUp has signed in, so that sign-in was not asked for a second step, while
  // the approval is.
  patchUser(*service, QString::fromLatin1(demo::kUserId), {{"mfa_enabled", true}});
  // No panel is needed here: the test wants just the QR text, so the scanner's own client asks for
  // a code.
  const Json started =
      await(h->root.state->api().request(QStringLiteral("POST"), QStringLiteral("/auth/qr/start"),
                                         Json{{"device_name", "Kivora · Linux"}, {"platform", "linux"}}),
            kQrScanWait);
  readAndWait(stringAt(started, "qr"));
  ASSERT_TRUE(page->action().has_value());
  ASSERT_NE(page->findChild<QWidget*>(QStringLiteral("qr-scan-mfa")), nullptr);
  // Without the code the service refuses; the confirmation stays for another try.
  approveAndWait();
  EXPECT_FALSE(page->message().has_value());
  ASSERT_TRUE(page->action().has_value());
  ASSERT_EQ(received("/auth/qr/approve").size(), 1u);
  EXPECT_FALSE(received("/auth/qr/approve")[0].contains("code"));
  // The code the service expects is read from its own state, by user id.
  const QString code = stringAt(field(authState(*service), "mfa_codes"), demo::kUserId);
  ASSERT_FALSE(code.isEmpty());
  page->codeField()->setText(QStringLiteral("  ") + code + QStringLiteral(" "));
  approveAndWait();
  EXPECT_EQ(page->message(), std::optional<QString>(QStringLiteral("qrApproved")));
  const std::vector<Json> approvals = received("/auth/qr/approve");
  ASSERT_EQ(approvals.size(), 2u);
  // The service keeps codes masked; it took this one, which it compares as
  // sent, so the spaces around it were gone.
  EXPECT_TRUE(approvals[1].contains("code"));
}

TEST_F(QrScannerFlows, AFriendCodeAsksThePersonWithPost) {
  readAndWait(QStringLiteral("kivora://friend/") + QString::fromLatin1(demo::kSofiaId));
  ASSERT_TRUE(page->action().has_value());
  EXPECT_EQ(shown("qr-scan-title"), h->root.state->t(QStringLiteral("addFriend")));
  EXPECT_FALSE(shown("qr-scan-person").isEmpty());
  EXPECT_EQ(count(QStringLiteral("GET /users/") + QString::fromLatin1(demo::kSofiaId)), 1);
  approveAndWait();
  EXPECT_EQ(page->message(), std::optional<QString>(QStringLiteral("saved")));
  EXPECT_EQ(count(QStringLiteral("POST /relationships")), 1);
  EXPECT_EQ(count(QStringLiteral("PUT /relationships/") + QString::fromLatin1(demo::kSofiaId)), 0);
  // Stays false if the list has no entry for her, so the check covers both the presence of the
  // relationship and its direction.
  bool outgoing = false;
  for (const Json& r : h->root.state->community().relationships())
    if (CommunityArea::relationshipUser(r) == QString::fromLatin1(demo::kSofiaId))
      outgoing = isText(field(r, "type"), "outgoing");
  EXPECT_TRUE(outgoing) << "the reloaded list is the state's";
}

TEST_F(QrScannerFlows, AFriendCodeOfSomeoneWhoAskedAcceptsWithPut) {
  StateFixture sofia({.service = service});
  sofia.initialize();
  sofia.signIn(demo::kSofiaEmail, demo::kSofiaPassword);
  // Sofia asks first, which leaves a request waiting for the demo account.
  await(
      sofia.state->api().request(QStringLiteral("POST"), QStringLiteral("/relationships"), Json{{"username", "demo"}}),
      kQrScanWait);
  // The list is fetched and set by hand, so the waiting request is in the state before the code is
  // read, however soon the client would hear of it by itself. The page must find it there to
  // accept with PUT rather than ask with POST.
  const std::vector<Json> now = await(h->root.state->community().fetchRelationships(), kQrScanWait);
  h->root.state->community().setRelationships(now);

  readAndWait(QStringLiteral("kivora://friend/") + QString::fromLatin1(demo::kSofiaId));
  // Compared with the count after the approval, so the check is about what the approval itself
  // sends.
  const int asked = count(QStringLiteral("POST /relationships"));
  approveAndWait();
  EXPECT_EQ(page->message(), std::optional<QString>(QStringLiteral("saved")));
  EXPECT_EQ(count(QStringLiteral("PUT /relationships/") + QString::fromLatin1(demo::kSofiaId)), 1);
  EXPECT_EQ(count(QStringLiteral("POST /relationships")), asked) << "no new request is sent";
  bool friends = false;
  for (const Json& r : h->root.state->community().relationships())
    if (CommunityArea::relationshipUser(r) == QString::fromLatin1(demo::kSofiaId))
      friends = isText(field(r, "type"), "friend");
  EXPECT_TRUE(friends);
}

TEST_F(QrScannerFlows, AnotherAccountBetweenReadingAndApprovingGetsExpiredAndSendsNothing) {
  readAndWait(QStringLiteral("kivora://friend/") + QString::fromLatin1(demo::kSofiaId));
  ASSERT_TRUE(page->action().has_value());
  // The same client changes account while the confirmation is open, so the action on the page was
  // read for someone else.
  h->root.signIn(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword);
  ASSERT_EQ(h->root.state->session().user()->id(), QString::fromLatin1(demo::kFriendMarinaId));
  // Called directly instead of through approveAndWait, because the page refuses on its own and
  // there is no answer to wait for.
  page->approve();
  h->settle();
  EXPECT_EQ(page->message(), std::optional<QString>(QStringLiteral("qrExpired")));
  EXPECT_FALSE(page->action().has_value());
  EXPECT_FALSE(page->busy());
  EXPECT_EQ(shown("qr-scan-message"), h->root.state->t(QStringLiteral("qrExpired")));
  // There is no condition to wait for when nothing should happen, so a request sent by mistake
  // gets 300 ms to appear.
  QTest::qWait(300);
  EXPECT_EQ(count(QStringLiteral("POST /relationships")), 0) << "nothing is sent for the other account";
  EXPECT_EQ(count(QStringLiteral("PUT /relationships/") + QString::fromLatin1(demo::kSofiaId)), 0);
}

TEST_F(QrScannerFlows, OfTwoQuickReadsTheFirstIsDropped) {
  // Holds back the lookup of the person for 800 ms, so the invite, read second, is settled first.
  service->setFaults({{"http", Json::array({{{"method", "GET"},
                                             {"path_prefix", std::string("/api/v1/users/") + demo::kSofiaId},
                                             {"delay_head_ms", 800}}})}});
  page->read(QStringLiteral("kivora://friend/") + QString::fromLatin1(demo::kSofiaId));
  page->read(QStringLiteral("kivora://invite/lounge"));
  ASSERT_TRUE(waitUntil([&] { return page->action().has_value(); }, kQrScanWait));
  EXPECT_EQ(page->action()->kind, QrActionKind::invite);
  // Makes sure the first read's lookup really went out; without it the rest would pass without
  // testing a late answer.
  ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("GET /users/") + QString::fromLatin1(demo::kSofiaId)) == 1; },
                        kQrScanWait));
  // The first read's answer arrives late and changes nothing.
  QTest::qWait(1200);
  ASSERT_TRUE(page->action().has_value());
  EXPECT_EQ(page->action()->kind, QrActionKind::invite);
  EXPECT_EQ(page->action()->id, QStringLiteral("lounge"));
}

TEST_F(QrScannerFlows, AReadThatReturnsUnderAnotherAccountLeavesNoTrace) {
  service->setFaults({{"http", Json::array({{{"method", "GET"},
                                             {"path_prefix", std::string("/api/v1/users/") + demo::kSofiaId},
                                             {"delay_head_ms", 800}}})}});
  page->read(QStringLiteral("kivora://friend/") + QString::fromLatin1(demo::kSofiaId));
  // The account changes while the lookup is still held back, so its answer comes in under Marina's
  // session.
  h->root.signIn(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword);
  ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("GET /users/") + QString::fromLatin1(demo::kSofiaId)) == 1; },
                        kQrScanWait));
  QTest::qWait(1200);
  // Neither an action nor a message may appear. This differs from approving after a change of
  // account, where the user pressed something and is told qrExpired.
  EXPECT_FALSE(page->action().has_value());
  EXPECT_FALSE(page->message().has_value());
}

}  // namespace
}  // namespace kivora::test
