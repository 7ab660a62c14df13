// The toasts of the desktop alerts on a notification server of the tests:
// which toasts show, what they say and offer, and what their presses lead
// to. A toast of a signed-out account, a muted channel or a call that stopped
// ringing never shows; only what this run showed answers a press.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "engine/messenger_link.h"
#include "platform/fake/fake_alert_audio.h"
#include "platform/fake/fake_toast_service.h"
#include "services/desktop/desktop_channel_alerts.h"
#include "services/desktop/notification_activation.h"
#include "support/await.h"

namespace kivora {
namespace {

using test::await;
using test::waitUntil;

// Holds every picture download until the test lets it go.
struct HeldDownloads {
  // The awaiter behind the hold. It lets the coroutine pass straight through unless holding is
  // set, and otherwise parks its handle in waiting until releaseAll.
  struct Wait {
    HeldDownloads* owner;
    bool await_ready() const noexcept { return !owner->holding; }
    void await_suspend(std::coroutine_handle<> h) { owner->waiting.push_back(h); }
    void await_resume() const noexcept {}
  };
  bool holding = false;
  // Counts downloads as they begin, before any hold, so a test can tell that a notify has reached
  // its picture.
  int count = 0;
  std::vector<std::coroutine_handle<>> waiting;
  void releaseAll() {
    // The list is emptied before anything resumes, because a resumed coroutine may start another
    // download and add to waiting while the loop runs. The flag holding stays as it was, so such a
    // download would be held again.
    std::vector<std::coroutine_handle<>> now;
    now.swap(waiting);
    for (auto h : now) h.resume();
  }
  // Static, with the object as a parameter, because the frame of a coroutine keeps its parameters,
  // whereas the captures of a lambda coroutine go when the lambda does. The picture is always
  // empty bytes.
  static QCoro::Task<QByteArray> fetch(HeldDownloads* self, QString) {
    ++self->count;
    co_await Wait{self};
    co_return QByteArray();
  }
};

// The alerts under test with fakes around them. The order of the members matters: alerts stands
// after the link, the folder, the clock and the downloads, and so is destroyed before the things
// it uses.
struct AlertsScene {
  MessengerLink link;
  MethodChannel runner{&link.runner(), QStringLiteral("com.kivora.app/desktop")};
  QTemporaryDir dir;
  FakeClock clock{1'750'000'000'000};
  // Borrowed pointers to the fakes that were handed over to alerts. They are valid for as long as
  // that object exists, which includes the time after dispose().
  FakeToastService* toasts = nullptr;
  FakeAlertAudio* audio = nullptr;
  HeldDownloads downloads;
  std::unique_ptr<DesktopChannelAlerts> alerts;
  std::vector<Json> routed;
  int raised = 0;

  AlertsScene() {
    // The runner's end of the channel says true to every call, so that init() gets past the steps
    // that go through it.
    runner.setMethodCallHandler([](MethodCall) -> QCoro::Task<EncodableValue> { co_return EncodableValue(true); });
    DesktopAlertsParts parts;
    auto t = std::make_unique<FakeToastService>();
    // The plain pointer has to be taken before the move, which leaves t empty.
    toasts = t.get();
    parts.toasts = std::move(t);
    auto a = std::make_unique<FakeAlertAudio>();
    audio = a.get();
    parts.audio = std::move(a);
    parts.imageFolder = dir.filePath(QStringLiteral("notification-images"));
    parts.clock = &clock;
    // Both ends share one channel name, this one on the application side of the link and runner on
    // the other, and that is how calls find the handler above.
    alerts =
        std::make_unique<DesktopChannelAlerts>(MethodChannel(&link.application(), runner.name()), std::move(parts));
    alerts->setWindowRaiser([this] { ++raised; });
  }
  // Without a router an empty function is passed, and presses then go to the callbacks given to
  // notify(). The translator only wraps the key in angle brackets, so a label such as "<open>"
  // shows which text was asked for.
  void start(bool withRouter = false) {
    DesktopAlerts::Router router;
    if (withRouter) router = [this](Json map) { return route(this, std::move(map)); };
    alerts->setCallbacks(
        router, [](const QString& key) { return QStringLiteral("<") + key + QStringLiteral(">"); },
        [this](QString url) { return HeldDownloads::fetch(&downloads, std::move(url)); });
    await(alerts->init());
  }
  static QCoro::Task<void> route(AlertsScene* self, Json map) {
    self->routed.push_back(std::move(map));
    co_return;
  }
  // The number of files in the picture folder.
  int pictureFiles() const {
    // A folder that does not exist lists no files and counts as 0, so a test needs no folder to
    // check that nothing was written.
    return int(QDir(dir.filePath(QStringLiteral("notification-images"))).entryList(QDir::Files).size());
  }
};

NotifyRequest message(const char* type = "dm", const char* channel = "c1") {
  NotifyRequest r;
  r.title = QStringLiteral("Ana");
  // The markup is there on purpose: the toast request is expected to carry it unchanged.
  r.body = QStringLiteral("hello <b>there</b>");
  r.type = QString::fromLatin1(type);
  r.channel = QString::fromLatin1(channel);
  return r;
}

// Notes what reaches the callbacks of one toast. Its functions capture this, so the object must
// not move while a toast can still answer; the tests with several toasts size their vector once
// for that reason.
struct Recorded {
  int opens = 0;
  std::vector<std::pair<QString, QString>> actions;
  DesktopAlerts::OpenAction open() {
    return [this] { ++opens; };
  }
  DesktopAlerts::ActionHandler act() {
    return [this](QString action, QString input) { return record(this, std::move(action), std::move(input)); };
  }
  static QCoro::Task<void> record(Recorded* self, QString action, QString input) {
    self->actions.push_back({action, input});
    co_return;
  }
};

QStringList labels(const ToastRequest& toast) {
  QStringList out;
  for (const auto& [key, label] : toast.actions) out << label;
  return out;
}

// ---- which buttons a toast has ------------------------------------------------

struct ButtonRow {
  const char* name;
  const char* type;
  const char* channel;
  bool withHandler;
  bool canReply;
  bool privateMode;
  QStringList buttons;
  // The reply is a text field with its own label and not one of the buttons, so it is listed apart
  // from them.
  bool reply;
};

class NotificationButtons : public testing::TestWithParam<ButtonRow> {};

TEST_P(NotificationButtons, FollowTheTypeTheChannelAndPrivateMode) {
  const ButtonRow& row = GetParam();
  AlertsScene scene;
  scene.start();
  // Private mode is switched on before the toast is requested, since the text and the buttons are
  // settled while it is put together.
  scene.alerts->streamerMode = row.privateMode;
  NotifyRequest request = message(row.type, row.channel);
  request.canReply = row.canReply;
  Recorded recorded;
  // A row without a handler passes an empty function. That costs the toast its reply field and its
  // read button, as there would be nobody to receive them.
  await(scene.alerts->notify(request, recorded.open(),
                             row.withHandler ? recorded.act() : DesktopAlerts::ActionHandler()));
  ASSERT_NE(scene.toasts->last(), nullptr);
  const ToastRequest& toast = scene.toasts->last()->toast;
  EXPECT_EQ(labels(toast), row.buttons);
  EXPECT_EQ(toast.replyLabel.has_value(), row.reply);
  EXPECT_EQ(toast.urgent, QLatin1String(row.type) == QLatin1String("call"));
  if (row.privateMode) {
    // Private mode swaps the sender and the text for neutral ones and leaves out the picture. The
    // reply field and the read button go too, while a call can still be answered or declined.
    EXPECT_EQ(toast.title, QStringLiteral("Kivora"));
    EXPECT_EQ(toast.body, QStringLiteral("<privateNotification>"));
    EXPECT_TRUE(toast.imagePath.isEmpty());
  } else {
    EXPECT_EQ(toast.title, QStringLiteral("Ana"));
    EXPECT_EQ(toast.body, QStringLiteral("hello <b>there</b>"));
    // The request names no picture, and the toast has one all the same.
    EXPECT_FALSE(toast.imagePath.isEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, NotificationButtons,
    testing::Values(
        ButtonRow{"MessageWithHandler", "dm", "c1", true, true, false, {"<open>", "<markRead>"}, true},
        ButtonRow{"MessageWithoutReply", "dm", "c1", true, false, false, {"<open>", "<markRead>"}, false},
        ButtonRow{"MessageWithoutHandler", "dm", "c1", false, true, false, {"<open>"}, false},
        ButtonRow{"WithoutChannel", "friend_request", "", true, true, false, {"<open>"}, false},
        ButtonRow{"Call", "call", "", true, true, false, {"<open>", "<answerCall>", "<declineCall>"}, false},
        ButtonRow{"PrivateMessage", "dm", "c1", true, true, true, {"<open>"}, false},
        ButtonRow{"PrivateCall", "call", "", true, true, true, {"<open>", "<answerCall>", "<declineCall>"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- presses ----------------------------------------------------------------------

TEST(NotificationActivation, AToastWithoutRoutingAnswersThroughItsCallbacks) {
  AlertsScene scene;
  scene.start();
  Recorded recorded;
  await(scene.alerts->notify(message(), recorded.open(), recorded.act()));
  const FakeToastService::Shown shown = *scene.toasts->last();
  ASSERT_EQ(shown.toast.actions.size(), 2);
  // The key holds the number of the toast in this run and then the action. This is the first
  // toast, hence 1.
  EXPECT_EQ(shown.toast.actions[1].first, QStringLiteral("kivora:1:read"));
  // "default" stands for a press on the toast itself. It runs the open callback and brings the
  // window forward.
  scene.toasts->press(shown.id, QStringLiteral("default"));
  ASSERT_TRUE(waitUntil([&] { return recorded.opens == 1; }, 2000));
  EXPECT_EQ(scene.raised, 1);
  scene.toasts->press(shown.id, QStringLiteral("kivora:1:read"));
  scene.toasts->reply(shown.id, QStringLiteral("on my way"));
  ASSERT_TRUE(waitUntil([&] { return recorded.actions.size() == 2; }, 2000));
  EXPECT_EQ(recorded.actions[0], (std::pair<QString, QString>(QStringLiteral("read"), QString())));
  // Typed text arrives as the action "reply" with the text as its input, while a button such as
  // read has an empty input.
  EXPECT_EQ(recorded.actions[1], (std::pair<QString, QString>(QStringLiteral("reply"), QStringLiteral("on my way"))));
}

TEST(NotificationActivation, TheArgumentNamesTheToastItReaches) {
  AlertsScene scene;
  scene.start();
  std::vector<Recorded> recorded(12);
  for (int i = 0; i < 12; ++i) await(scene.alerts->notify(message(), recorded[i].open(), recorded[i].act()));
  // The argument names toast 12 and the server id says 3. The argument wins, so recorded[11] gets
  // the reply. The number must be read whole: taking just its first digit would reach toast 1.
  scene.alerts->activate(QStringLiteral("kivora:12:reply"), QStringLiteral("typed"), 3);
  ASSERT_TRUE(waitUntil([&] { return !recorded[11].actions.empty(); }, 2000));
  EXPECT_EQ(recorded[11].actions[0], (std::pair<QString, QString>(QStringLiteral("reply"), QStringLiteral("typed"))));
  // Not a number: nobody.
  scene.alerts->activate(QStringLiteral("kivora:x:reply"), QString(), 3);
  // Another shape: the toast the server names, as its own press.
  scene.alerts->activate(QStringLiteral("something-else"), QString(), 3);
  // An argument without the known prefix falls back to the server id. Id 3 is the third toast,
  // recorded[2], and the press counts as one on the toast itself.
  ASSERT_TRUE(waitUntil([&] { return recorded[2].opens == 1; }, 2000));
  // Everyone else must have heard nothing: only index 11 may have an action and only index 2 an
  // open.
  for (int i = 0; i < 12; ++i) {
    if (i != 11) {
      EXPECT_TRUE(recorded[i].actions.empty()) << i;
    }
    if (i != 2) {
      EXPECT_EQ(recorded[i].opens, 0) << i;
    }
  }
}

TEST(NotificationActivation, AfterOneHundredAndOneToastsTheFirstAnswersNoMore) {
  AlertsScene scene;
  scene.start();
  std::vector<Recorded> recorded(101);
  for (int i = 0; i < 101; ++i) await(scene.alerts->notify(message(), recorded[i].open(), recorded[i].act()));
  // The callbacks are kept for 100 toasts at most. The 101st pushes out the oldest, so toast 1 is
  // forgotten and toast 2 is now the oldest that still answers.
  EXPECT_EQ(scene.alerts->callbackCount(), 100);
  // The forgotten toast is pressed before the one that still answers. Once the second press has
  // arrived, the first has had its chance, and the check for silence means something.
  scene.toasts->press(scene.toasts->shown[0].id, QStringLiteral("kivora:1:read"));
  scene.toasts->press(scene.toasts->shown[1].id, QStringLiteral("kivora:2:read"));
  ASSERT_TRUE(waitUntil([&] { return !recorded[1].actions.empty(); }, 2000));
  EXPECT_TRUE(recorded[0].actions.empty());
}

TEST(NotificationActivation, RoutingDataGoesToTheRouterWithTheTypedText) {
  AlertsScene scene;
  scene.start(true);
  NotifyRequest request = message("mention");
  request.routing = Json{{"author", {{"display_name", "Bia"}}},
                         {"channel_id", "c1"},
                         {"message_id", "m9"},
                         {"kind", "mention"},
                         {"content", "secret words"}};
  Recorded recorded;
  await(scene.alerts->notify(request, recorded.open(), recorded.act()));
  const FakeToastService::Shown shown = *scene.toasts->last();
  const QString read = shown.toast.actions[1].first;
  EXPECT_TRUE(read.startsWith(QStringLiteral("kivora-json:")));
  // Only the kind and the two ids travel in the key, with the action added. The author and the
  // content stay behind, so the words of the message are not handed to the notification server
  // inside a button.
  EXPECT_EQ(decodeNotificationActivation(read),
            (Json{{"kind", "mention"}, {"channel_id", "c1"}, {"message_id", "m9"}, {"action", "read"}}));
  scene.toasts->press(shown.id, QStringLiteral("default"));
  scene.toasts->reply(shown.id, QStringLiteral("yes"));
  ASSERT_TRUE(waitUntil([&] { return scene.routed.size() == 2; }, 2000));
  // A press on the toast itself reaches the router as the action "open", with the same ids as the
  // button. The typed text of the reply is added as "input" below.
  EXPECT_EQ(scene.routed[0],
            (Json{{"kind", "mention"}, {"channel_id", "c1"}, {"message_id", "m9"}, {"action", "open"}}));
  EXPECT_EQ(
      scene.routed[1],
      (Json{{"kind", "mention"}, {"channel_id", "c1"}, {"message_id", "m9"}, {"action", "reply"}, {"input", "yes"}}));
  EXPECT_EQ(scene.raised, 2);
  // Handlers were given as well, but with routing data and a router present they are passed over.
  // Otherwise one press would act twice.
  EXPECT_TRUE(recorded.actions.empty());
}

// A press acts only while the account its toast was shown to holds the
// session, on the routed path and on the callbacks alike.
TEST(NotificationOwner, APressOnAnotherAccountsToastReachesNeitherTheRouterNorTheCallbacks) {
  AlertsScene scene;
  scene.start(true);
  QString owner = QStringLiteral("1\n+family-a");
  // The function reads the variable by reference, so assigning owner later in the test changes the
  // account without touching the alerts.
  scene.alerts->currentOwner = [&owner] { return owner; };
  NotifyRequest routed = message("mention");
  routed.routing = Json{{"channel_id", "c1"}, {"message_id", "m9"}, {"kind", "mention"}};
  routed.owner = owner;
  // No callbacks are passed here. The routing data alone is enough for the toast to get its read
  // button.
  await(scene.alerts->notify(routed));
  // A copy, because last() points to whichever toast is newest and another one is about to be
  // shown.
  const FakeToastService::Shown routedToast = *scene.toasts->last();
  NotifyRequest plain = message();
  plain.owner = owner;
  Recorded recorded;
  await(scene.alerts->notify(plain, recorded.open(), recorded.act()));
  const FakeToastService::Shown plainToast = *scene.toasts->last();
  EXPECT_EQ(labels(routedToast.toast), (QStringList{"<open>", "<markRead>"})) << "a routed toast has its buttons";

  owner = QStringLiteral("5\n+family-b");
  scene.toasts->reply(routedToast.id, QStringLiteral("late"));
  scene.toasts->press(routedToast.id, QStringLiteral("default"));
  scene.toasts->press(plainToast.id, QStringLiteral("default"));
  // The plain toast is the second of this run, so its key has the number 2.
  scene.toasts->press(plainToast.id, QStringLiteral("kivora:2:read"));
  // A press that does nothing gives no event to wait for. One pass of the event loop lets queued
  // work run, so that the checks do not succeed merely by being early.
  QCoreApplication::processEvents();
  EXPECT_TRUE(scene.routed.empty());
  EXPECT_EQ(recorded.opens, 0);
  EXPECT_TRUE(recorded.actions.empty());
  EXPECT_EQ(scene.raised, 0) << "nothing comes forward for a press that does nothing";

  // The account back (the same session): the toasts answer again.
  owner = QStringLiteral("1\n+family-a");
  // The refused presses did not use the toasts up: their routing data and callbacks were kept, and
  // only the comparison of owners had stopped them.
  scene.toasts->reply(routedToast.id, QStringLiteral("yes"));
  scene.toasts->press(plainToast.id, QStringLiteral("default"));
  ASSERT_TRUE(waitUntil([&] { return scene.routed.size() == 1 && recorded.opens == 1; }, 2000));
  EXPECT_EQ(field(scene.routed[0], "input"), "yes");
}

TEST(NotificationOwner, AToastOfNobodyInParticularAnswersWhoeverIsSignedIn) {
  AlertsScene scene;
  scene.start(true);
  scene.alerts->currentOwner = [] { return QString(); };
  NotifyRequest request = message("system", "");
  request.routing = Json{{"kind", "system"}};
  // The request is given no owner, so there is no account to hold the press against, and it goes
  // through to the router.
  await(scene.alerts->notify(request));
  scene.toasts->press(scene.toasts->last()->id, QStringLiteral("default"));
  EXPECT_TRUE(waitUntil([&] { return scene.routed.size() == 1; }, 2000));
}

TEST(NotificationActivation, OnlyWhatThisRunShowedAndOfferedAnswers) {
  AlertsScene scene;
  scene.start();
  Recorded recorded;
  await(scene.alerts->notify(message(), recorded.open(), recorded.act()));
  const quint32 id = scene.toasts->last()->id;
  // This id was never shown, so there is no toast to match it to.
  scene.toasts->press(id + 7, QStringLiteral("default"));
  // The toast exists, but a direct message offers no answer button. An action is accepted only if
  // the toast had it.
  scene.toasts->press(id, QStringLiteral("kivora:1:answer"));
  // A new server: the old ids mean nothing.
  scene.toasts->replaceServer();
  scene.toasts->press(id, QStringLiteral("default"));
  QCoreApplication::processEvents();
  EXPECT_EQ(recorded.opens, 0);
  EXPECT_TRUE(recorded.actions.empty());
  EXPECT_EQ(scene.raised, 0);
}

TEST(NotificationActivation, AClosedToastAnswersNoMore) {
  AlertsScene scene;
  scene.start();
  Recorded recorded;
  await(scene.alerts->notify(message(), recorded.open(), recorded.act()));
  const quint32 id = scene.toasts->last()->id;
  scene.toasts->dismiss(id);
  scene.toasts->press(id, QStringLiteral("default"));
  QCoreApplication::processEvents();
  EXPECT_EQ(recorded.opens, 0);
  // A dismissed toast also leaves the list of shown ones, so its id is not kept for a later
  // withdrawal.
  EXPECT_EQ(scene.alerts->shownToasts(), 0);
}

// ---- what never shows -----------------------------------------------------------------

TEST(NotificationGate, RefusedToastsShowNothingAndPlayNothing) {
  AlertsScene scene;
  scene.start();
  scene.alerts->mutedChannels.insert(QStringLiteral("c1"));
  await(scene.alerts->notify(message("dm", "c1")));
  // The channel is now c2, which is not muted, so the switched-off type is the only thing that can
  // stop this toast.
  scene.alerts->catalogue.insert(QStringLiteral("dm"), false);
  await(scene.alerts->notify(message("dm", "c2")));
  // The type is allowed again, which leaves do not disturb as the sole reason for the third
  // refusal.
  scene.alerts->catalogue.clear();
  scene.alerts->doNotDisturb = true;
  await(scene.alerts->notify(message("dm", "c2")));
  EXPECT_TRUE(scene.toasts->shown.empty());
  EXPECT_EQ(scene.audio->players.size(), 0u);
  // The refusal comes before any picture is prepared, so a toast that will not show leaves no file
  // in the folder either.
  EXPECT_EQ(scene.pictureFiles(), 0);
  // Reminders pass do not disturb, with their sound forced.
  await(scene.alerts->notify(message("reminder", "")));
  EXPECT_EQ(scene.toasts->shown.size(), 1u);
  ASSERT_EQ(scene.audio->players.size(), 1u);
}

TEST(NotificationGate, ASignOutDuringAHeldPictureShowsNothingAndWritesNothing) {
  AlertsScene scene;
  scene.start();
  scene.downloads.holding = true;
  NotifyRequest request = message();
  request.image = QStringLiteral("https://kivora.app/media/avatars/7.png");
  // The task is kept and not awaited: notify() runs up to the held download and stops there, which
  // opens the gap in which the account signs out.
  QCoro::Task<void> showing = scene.alerts->notify(request);
  ASSERT_EQ(scene.downloads.count, 1);
  await(scene.alerts->clearPrivateCache());
  scene.downloads.releaseAll();
  // The rest of notify() must run to its end before the checks, or they would only show that it
  // had not got that far yet.
  await(std::move(showing));
  EXPECT_TRUE(scene.toasts->shown.empty());
  EXPECT_EQ(scene.pictureFiles(), 0);
  EXPECT_EQ(scene.alerts->callbackCount(), 0);
}

TEST(NotificationGate, AChannelMutedWhileThePictureLoadsShowsNothing) {
  AlertsScene scene;
  scene.start();
  scene.downloads.holding = true;
  NotifyRequest request = message();
  request.image = QStringLiteral("https://kivora.app/media/avatars/7.png");
  QCoro::Task<void> showing = scene.alerts->notify(request);
  // The channel was still open when notify() began. The gate therefore has to be asked again after
  // the picture, not just once at the start.
  scene.alerts->mutedChannels.insert(QStringLiteral("c1"));
  scene.downloads.releaseAll();
  await(std::move(showing));
  EXPECT_TRUE(scene.toasts->shown.empty());
}

TEST(NotificationGate, ACallThatStoppedRingingWhileItsPictureLoadedShowsNothing) {
  AlertsScene scene;
  scene.start();
  scene.alerts->startRinging();
  scene.downloads.holding = true;
  NotifyRequest request = message("call", "");
  request.image = QStringLiteral("https://kivora.app/media/avatars/7.png");
  QCoro::Task<void> showing = scene.alerts->notify(request);
  // The ringing ends while the toast is still waiting for its picture, so there is no toast yet to
  // withdraw. It is up to notify() to notice the change when it goes on.
  scene.alerts->stopRinging();
  scene.downloads.releaseAll();
  await(std::move(showing));
  EXPECT_TRUE(scene.toasts->shown.empty());
  EXPECT_EQ(scene.alerts->callbackCount(), 0);
}

TEST(NotificationGate, AnAnswerThatArrivesAfterASignOutClosesTheToastAtOnce) {
  AlertsScene scene;
  scene.start();
  // This holds the server's answer and not the toast: it is already in shown, but the alerts have
  // not learned its id.
  scene.toasts->holdShows = true;
  QCoro::Task<void> showing = scene.alerts->notify(message());
  ASSERT_TRUE(waitUntil([&] { return scene.toasts->shown.size() == 1; }, 2000));
  await(scene.alerts->clearPrivateCache());
  scene.toasts->releaseShows();
  await(std::move(showing));
  // The sign-out could not close a toast whose id it did not know. The id comes in with the late
  // answer, and notify() then closes the toast itself instead of adding it to the shown ones.
  EXPECT_EQ(scene.toasts->closedIds, QList<quint32>{scene.toasts->shown[0].id});
  EXPECT_EQ(scene.alerts->shownToasts(), 0);
  EXPECT_EQ(scene.alerts->callbackCount(), 0);
}

TEST(NotificationGate, ARefusedToastFailsTheCallerAndForgetsItsButtons) {
  AlertsScene scene;
  scene.start();
  scene.toasts->refuseShow = true;
  EXPECT_THROW(await(scene.alerts->notify(message())), ToastServiceError);
  // The callbacks are registered under a number before the server answers, so a refusal has to
  // take them out again or they would fill the limited store.
  EXPECT_EQ(scene.alerts->callbackCount(), 0);
}

// ---- start, sign-out and the end -----------------------------------------------------------

TEST(DesktopAlertsLife, WithoutANotificationServerStartUpFailsAfterTheTrayGotItsMenu) {
  AlertsScene scene;
  std::vector<QString> methods;
  // Replaces the handler of the scene with one that also notes the method names, which shows how
  // far init() came before it failed.
  scene.runner.setMethodCallHandler(
      [&](MethodCall call) { return test::recordThenAnswer(&methods, call.method, EncodableValue(true)); });
  scene.toasts->failStart = true;
  // A try block in place of EXPECT_THROW, because the text of the error is checked as well as its
  // type.
  try {
    await(scene.alerts->init());
    ADD_FAILURE() << "init did not fail";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Local notifications initialization failed");
  }
  EXPECT_EQ(methods, std::vector<QString>{QStringLiteral("configureTray")});
  EXPECT_FALSE(scene.alerts->initialized());
  // After a failed start notify() finishes without an error and shows nothing, so callers need not
  // check initialized() first.
  await(scene.alerts->notify(message()));
  EXPECT_TRUE(scene.toasts->shown.empty());
}

TEST(DesktopAlertsLife, SignOutWithdrawsEveryToastAndDeletesThePictures) {
  AlertsScene scene;
  scene.start();
  await(scene.alerts->notify(message()));
  await(scene.alerts->notify(message("mention")));
  EXPECT_GT(scene.pictureFiles(), 0);
  await(scene.alerts->clearPrivateCache());
  // Two toasts were shown and both ids are closed. The picture folder itself goes too, not only
  // the files in it.
  EXPECT_EQ(scene.toasts->closedIds.size(), 2);
  EXPECT_EQ(scene.pictureFiles(), 0);
  EXPECT_FALSE(QDir(scene.dir.filePath(QStringLiteral("notification-images"))).exists());
  // Again without a folder: no error.
  await(scene.alerts->clearPrivateCache());
}

TEST(DesktopAlertsLife, DisposeWithdrawsThisRunsToastsAndStopsListening) {
  AlertsScene scene;
  scene.start();
  await(scene.alerts->notify(message()));
  scene.alerts->dispose();
  EXPECT_EQ(scene.toasts->closedIds.size(), 1);
  EXPECT_EQ(scene.toasts->shutdowns, 1);
  // The object still exists after dispose(), and a late notify() must neither throw nor reach the
  // server: the count stays at the one toast from before.
  await(scene.alerts->notify(message()));
  EXPECT_EQ(scene.toasts->shown.size(), 1u);
}

TEST(DesktopAlertsLife, StoppingTheRingWithdrawsTheCallsToast) {
  AlertsScene scene;
  scene.start();
  scene.alerts->startRinging();
  Recorded recorded;
  await(scene.alerts->notify(message("call", ""), recorded.open(), recorded.act()));
  const quint32 id = scene.toasts->last()->id;
  // The buttons of a call are open, answer and decline in that order, so index 1 is the answer
  // button.
  scene.toasts->press(id, scene.toasts->last()->toast.actions[1].first);
  ASSERT_TRUE(waitUntil([&] { return !recorded.actions.empty(); }, 2000));
  EXPECT_EQ(recorded.actions[0].first, QStringLiteral("answer"));
  // Answering raised the window and ended the ringing with its toast.
  EXPECT_EQ(scene.raised, 1);
  EXPECT_FALSE(scene.alerts->ringing());
  EXPECT_EQ(scene.toasts->closedIds, QList<quint32>{id});
}

}  // namespace
}  // namespace kivora
