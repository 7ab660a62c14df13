// The QR scanner page offline, signed in locally: what it refuses to read,
// what needs no request (an invite, one's own friend code), how the pasted
// text is trimmed, and that a parked link is read once, after the first
// frame.
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "support/await.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_text_controller.h"
#include "ui/kit/k_toast.h"
#include "ui/qr/qr_scanner_page.h"
#include "ui/shell/page_router.h"
#include "ui/shell/screen_deps.h"

namespace kivora::test {
namespace {

// Drives the scanner page in a locally signed-in window and checks what a link turns into: an
// action waiting for approval, a message key, or nothing read. A test shows the page with open(),
// submits text with paste() or parks a link in the session beforehand, then compares message() and
// action() with the labels on screen. Results can arrive after the press, so tests that expect one
// poll with waitUntil before they assert. The closing test stands apart from this fixture and
// scripts a FakeRest, because approving a friend has to reach the service.
class QrScannerOffline : public testing::Test {
 protected:
  QrScannerPage* open() {
    auto* page = new QrScannerPage(qrScannerDeps(*h.root.state), h.window.get());
    h.show(page);
    return page;
  }
  // A missing label and a hidden one both give an empty string, so a match on real text also
  // proves that the label is visible within root.
  QString shown(QWidget* root, const char* name) const {
    auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
    return label && label->isVisibleTo(root) ? label->text() : QString();
  }
  // Types into the link field and presses "continue", as a person would.
  void paste(QrScannerPage* page, const QString& text) {
    // The fatal assertions need a void function, and they leave paste() alone: the calling test
    // carries on after a failure here.
    auto* field = page->findChild<KField*>(QStringLiteral("qr-scan-link"));
    ASSERT_NE(field, nullptr);
    auto* line = qobject_cast<QLineEdit*>(field->input());
    ASSERT_NE(line, nullptr);
    QTest::mouseClick(line, Qt::LeftButton);
    // With the old text selected, the typed keys replace it instead of being added to it.
    line->selectAll();
    QTest::keyClicks(line, text);
    QTest::mouseClick(buttonWithKey(page, QStringLiteral("continue")), Qt::LeftButton);
    h.settle();
  }
  int toasts() const { return static_cast<int>(KToasts::of(h.window.get())->toasts().size()); }

  WidgetFixture h{{.state = {.signedIn = true, .texts = true}}};
};

// The name ends up in the gtest test name, so it has to be unique and made of letters, digits or
// underscores.
struct InvalidCase {
  const char* name;
  const char* text;
};

class QrScannerInvalid : public QrScannerOffline, public testing::WithParamInterface<InvalidCase> {};

TEST_P(QrScannerInvalid, SaysTheCodeCannotBeReadAndAsksNothing) {
  QrScannerPage* page = open();
  paste(page, QString::fromUtf8(GetParam().text));
  EXPECT_EQ(page->message(), std::optional<QString>(QStringLiteral("qrInvalid")));
  EXPECT_EQ(shown(page, "qr-scan-message"), h.root.state->t(QStringLiteral("qrInvalid")));
  EXPECT_FALSE(page->action().has_value());
  // The confirmation widget is expected to exist while hidden. A page that built it on demand
  // would give findChild nothing to return here.
  EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("qr-scan-confirm"))->isVisibleTo(page));
  EXPECT_EQ(toasts(), 0) << "nothing was asked of the service";
}

// Several rows spoil an otherwise plausible link in one place: the port, user information and
// fragment rows keep a numeric friend id, so the extra part is what gets refused. The two login
// rows share the same 26 letters and differ in having no key or a short one. The blank inside "lou
// nge" shows that trimming stops at the ends of the text.
INSTANTIATE_TEST_SUITE_P(
    Texts, QrScannerInvalid,
    testing::Values(InvalidCase{"plainWords", "hello there"}, InvalidCase{"otherSite", "https://evil.example/i/lounge"},
                    InvalidCase{"friendByName", "kivora://friend/marina"},
                    InvalidCase{"withPort", "kivora://friend:8080/100000000000000002"},
                    InvalidCase{"withUserInformation", "kivora://someone@friend/100000000000000002"},
                    InvalidCase{"withFragment", "kivora://friend/100000000000000002#now"},
                    InvalidCase{"loginWithoutKey", "kivora://login/abcdefghijklmnopqrstuvwxyz"},
                    InvalidCase{"loginShortKey", "kivora://login/abcdefghijklmnopqrstuvwxyz?key=short"},
                    InvalidCase{"inviteWithQuery", "kivora://invite/lounge?from=me"},
                    InvalidCase{"blankInside", "kivora://invite/lou nge"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QrScannerOffline, AnInviteWithSpacesAroundIsReadWithoutARequest) {
  QrScannerPage* page = open();
  paste(page, QStringLiteral("   kivora://invite/lounge  "));
  ASSERT_TRUE(waitUntil([&] { return page->action().has_value(); }, 5000));
  EXPECT_EQ(page->action()->kind, QrActionKind::invite);
  EXPECT_EQ(page->action()->id, QStringLiteral("lounge"));
  h.settle();
  EXPECT_EQ(shown(page, "qr-scan-title"), h.root.state->t(QStringLiteral("joinServer")));
  EXPECT_EQ(shown(page, "qr-scan-invite"), QStringLiteral("lounge"));
  EXPECT_NE(buttonWithKey(page, QStringLiteral("continue")), nullptr);
  EXPECT_FALSE(page->message().has_value());
  EXPECT_EQ(toasts(), 0);

  // "cancel" drops the confirmation.
  KButton* cancel = nullptr;
  // The loop keeps the last match, so if several buttons carry this name, the final one in child
  // order is pressed.
  for (KButton* b : page->findChildren<KButton*>(QStringLiteral("qr-scan-cancel"))) cancel = b;
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  h.settle();
  EXPECT_FALSE(page->action().has_value());
  EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("qr-scan-confirm"))->isVisibleTo(page));
}

// The id in the link equals the signed-in account's, so the page answers with a message and leaves
// no action to approve.
TEST_F(QrScannerOffline, OnesOwnFriendCodeSaysSoWithoutARequest) {
  QrScannerPage* page = open();
  paste(page, QStringLiteral("kivora://friend/1"));
  ASSERT_TRUE(waitUntil([&] { return page->message().has_value(); }, 5000));
  EXPECT_EQ(*page->message(), QStringLiteral("qrOwnProfile"));
  EXPECT_FALSE(page->action().has_value());
  h.settle();
  EXPECT_EQ(shown(page, "qr-scan-message"), h.root.state->t(QStringLiteral("qrOwnProfile")));
  EXPECT_EQ(toasts(), 0);
}

// The button is looked up by object name and checked by label key, so the language in use does not
// matter. It must stay visible while disabled.
TEST_F(QrScannerOffline, TheCameraButtonIsShownAndDisabled) {
  QrScannerPage* page = open();
  auto* scan = page->findChild<KButton*>(QStringLiteral("qr-scan-camera"));
  ASSERT_NE(scan, nullptr);
  EXPECT_TRUE(scan->isVisibleTo(page));
  EXPECT_FALSE(scan->isEnabled());
  EXPECT_EQ(scan->labelKey(), QStringLiteral("scanQr"));
}

TEST_F(QrScannerOffline, AParkedLinkIsReadOnceAfterTheFirstFrame) {
  h.root.state->session().keepQrAction(QStringLiteral("kivora://invite/lounge"));
  QrScannerPage* page = open();
  // This has to come before the flush: the clock stands in for the first frame, and flushing it is
  // what lets the page take the parked link.
  EXPECT_FALSE(page->action().has_value()) << "read after the first frame";
  h.root.clock.flush();
  ASSERT_TRUE(waitUntil([&] { return page->action().has_value(); }, 5000));
  EXPECT_EQ(page->action()->id, QStringLiteral("lounge"));
  // Reading the link also removes it from the session, which is why the second page finds nothing.
  EXPECT_FALSE(h.root.state->session().pendingQr().has_value());
  // Opening the scanner again reads nothing.
  auto* again = new QrScannerPage(qrScannerDeps(*h.root.state), h.window.get());
  again->show();
  h.root.clock.flush();
  h.settle();
  // reads() counts attempts, so zero says more than a missing action would: a link that was read
  // and refused would also leave no action.
  EXPECT_EQ(again->reads(), 0);
}

TEST_F(QrScannerOffline, ALinkParkedForAnotherAccountIsNotRead) {
  h.root.state->session().keepQrAction(QStringLiteral("kivora://invite/lounge"));
  // The order matters: the link is parked under the first account and the switch to account 2
  // follows, before the page exists. The page must then leave the link alone.
  h.root.signInLocally(QStringLiteral("2"), Json{{"username", "other"}}, QStringLiteral("family-b"));
  QrScannerPage* page = open();
  h.root.clock.flush();
  h.settle();
  EXPECT_EQ(page->reads(), 0);
  EXPECT_FALSE(page->action().has_value());
}

TEST_F(QrScannerOffline, SigningOutBeforeApprovingSaysExpiredAndSendsNothing) {
  QrScannerPage* page = open();
  paste(page, QStringLiteral("kivora://invite/lounge"));
  ASSERT_TRUE(waitUntil([&] { return page->action().has_value(); }, 5000));
  // The switch falls between reading and approving, so the page holds an action that belongs to
  // the earlier account.
  h.root.signInLocally(QStringLiteral("2"), Json{{"username", "other"}}, QStringLiteral("family-b"));
  // Taken after the switch, so a page change made by signing in is not mistaken for the invite
  // being opened.
  const QString pageBefore = h.root.state->navigation().page();
  page->approve();
  // Nothing is awaited between approve() and these checks: the refusal must be complete when the
  // call returns, with the action dropped and the page not busy.
  EXPECT_EQ(page->message(), std::optional<QString>(QStringLiteral("qrExpired")));
  EXPECT_FALSE(page->action().has_value());
  EXPECT_FALSE(page->busy());
  EXPECT_EQ(h.root.state->navigation().page(), pageBefore) << "the invite was not opened";
}

TEST_F(QrScannerOffline, AFriendLinkFromOutsideOpensTheScannerOnIt) {
  // Handling the link parks it and selects the settings section. The reading is left to the
  // scanner, once routePage has built it and the clock is flushed.
  await(h.root.state->navigation().handleLink(QStringLiteral("kivora://friend/1")));
  EXPECT_EQ(h.root.state->navigation().page(), QStringLiteral("settings"));
  EXPECT_EQ(h.root.state->navigation().settingsTab(), QStringLiteral("scanQr"));
  QWidget* routed = routePage(*h.root.state, QString(), h.window.get());
  h.show(routed);
  auto* page = routed->findChild<QrScannerPage*>();
  ASSERT_NE(page, nullptr) << "the settings page holds the scanner on its QR section";
  h.root.clock.flush();
  ASSERT_TRUE(waitUntil([&] { return page->message().has_value(); }, 5000));
  EXPECT_EQ(*page->message(), QStringLiteral("qrOwnProfile")) << "the parked link was read";
  EXPECT_FALSE(h.root.state->session().pendingQr().has_value());
}

// A friend added by a scanned code may now be written to: the open direct
// message that the service refused as "friends only" becomes sendable
// without leaving it.
TEST(DmSendState, AnOpenFriendsOnlyConversationBecomesSendableAfterAFriendIsAddedByQr) {
  // Declared before the fixture, which needs its address, and therefore destroyed after it.
  FakeRest rest;
  WidgetFixture h{{.state = {.signedIn = true, .texts = true, .apiBase = rest.apiBase()}}};
  h.root.state->community().setDms({Json{
      {"id", "d1"},
      {"type", "dm"},
      {"can_send", false},
      {"dm_send_code", "dm_friends_only"},
      {"recipients", Json::array({{{"id", "1"}}, {{"id", "2"}, {"username", "two"}, {"avatar_url", nullptr}}})}}});
  h.root.openDm(0);
  ASSERT_EQ(h.root.state->navigation().channelId(), QStringLiteral("d1"));
  // The scripted answers follow the flow: look up user 2, send the request, list the relationships
  // again, then ask for the channel again.
  rest.on("GET", QStringLiteral("/users/2"), Json{{"id", "2"}, {"username", "two"}});
  rest.on("POST", QStringLiteral("/relationships"), Json::object());
  // The relationship is still "outgoing" here, so the new send state has to come from the
  // channel's own answer, not from the friend list.
  rest.on("GET", QStringLiteral("/relationships"), Json::array({{{"type", "outgoing"}, {"user", {{"id", "2"}}}}}));
  // The other person accepted at once: the service now lets the message
  // through.
  rest.on("GET", QStringLiteral("/channels/d1"), Json{{"id", "d1"}, {"can_send", true}, {"dm_send_code", nullptr}});

  auto* page = new QrScannerPage(qrScannerDeps(*h.root.state), h.window.get());
  h.show(page);
  // Calls read() directly, so neither the link field nor the clock takes part.
  page->read(QStringLiteral("kivora://friend/2"));
  ASSERT_TRUE(waitUntil([&] { return page->action().has_value(); }, 5000));
  page->approve();
  ASSERT_TRUE(waitUntil([&] { return !page->busy(); }, 5000));
  ASSERT_GE(rest.count("GET", QStringLiteral("/relationships")), 1) << rest.requests().join(' ').toStdString();
  // Waited for separately, because the channel's answer may land after the page has stopped being
  // busy.
  ASSERT_TRUE(waitUntil([&] { return h.root.channelMap(QStringLiteral("d1"))["can_send"] == true; }, 5000))
      << "the send state was asked again: " << rest.count("GET", QStringLiteral("/channels/d1"));
  // The null in the answer must overwrite the old "dm_friends_only" code; changing can_send alone
  // would leave a stale reason behind.
  EXPECT_TRUE(h.root.channelMap(QStringLiteral("d1"))["dm_send_code"].is_null());
}

}  // namespace
}  // namespace kivora::test
