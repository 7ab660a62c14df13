/*
 * Tests method channels over two linked messengers in one process, and then the messengers alone.
 * A call goes from invokeMethod to the handler registered under the same channel name on the other
 * end, and its answer or failure comes back to the awaiting caller. Messages are delivered on
 * later turns of the event loop, so a test has to run the loop, through await, waitUntil or
 * processEvents, before it looks at a result. Two tables cover handlers that return a task and
 * handlers that answer through a result object. Where timing matters, a gate holds a handler in
 * the middle of its call.
 */
#include "engine/method_channel.h"

#include "encodable_printer.h"
#include "engine/messenger_link.h"
#include "support/await.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <coroutine>
#include <memory>

namespace kivora {
namespace {

using test::await;

// The ChannelFailure test spells this name out in the message it expects, so the two must change
// together.
const QString kChannel = QStringLiteral("com.kivora.app/desktop");

// Holds a handler at a co_await until the test opens it, so that the test
// controls when an asynchronous answer happens without any clock.
class Gate {
 public:
  // A small awaiter that points back to the gate: compilers may copy an
  // awaiter, so the gate itself must not be one.
  struct Wait {
    Gate* gate;
    // Once the gate is open, a wait passes straight through without suspending.
    bool await_ready() const noexcept { return gate->open_; }
    // There is room for one handle, so a gate holds one coroutine at a time; a second wait before
    // open() would replace the first.
    void await_suspend(std::coroutine_handle<> handle) noexcept { gate->waiter_ = handle; }
    void await_resume() const noexcept {}
  };
  Wait wait() { return Wait{this}; }

  // True from the moment a handler is suspended at the gate until open(), which is how a test
  // knows that its call has been delivered.
  bool waiting() const { return static_cast<bool>(waiter_); }
  void open() {
    // Set before the resume, so a coroutine that waits again after waking is not held a second
    // time.
    open_ = true;
    // The coroutine runs inside this call and may finish there, so the handle is taken out first
    // and the gate does not keep one that is no longer valid.
    if (auto waiter = std::exchange(waiter_, {})) waiter.resume();
  }

 private:
  bool open_ = false;
  std::coroutine_handle<> waiter_;
};

// Handles what is pending and returns without waiting. Tests repeat it to give an unwanted event
// several turns in which to show up.
void processEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// The handlers' coroutines take what they touch as parameters: a coroutine
// lambda's captures live in the lambda, not in its frame.
QCoro::Task<EncodableValue> recordMethodAndText(std::vector<QString>* seen, QString separator, QString missing,
                                                MethodCall call) {
  seen->push_back(call.method + separator + call.arguments.toString().value_or(missing));
  co_return EncodableValue();
}

QCoro::Task<EncodableValue> keepArguments(EncodableValue* received, MethodCall call, bool answerLabels) {
  *received = call.arguments;
  // Answering with a part of the arguments lets one call check both directions.
  if (answerLabels) co_return call.arguments.field(u"labels");
  co_return EncodableValue();
}

// The answer is taken by value so that it lives in the coroutine's frame while the gate holds it.
// The gate is only pointed to and must outlive the call.
QCoro::Task<EncodableValue> answerWhenOpen(Gate* gate, EncodableValue answer) {
  co_await gate->wait();
  co_return answer;
}

// Reads the text through the handler's own copy once the gate opens, so the
// answer is right only while the call keeps that handler alive.
QCoro::Task<EncodableValue> answerHeldTextWhenOpen(Gate* gate, const QString* heldByHandler) {
  co_await gate->wait();
  co_return EncodableValue(*heldByHandler);
}

// The flag shows whether a handler ran at all, for a call that should be refused before it gets
// that far.
QCoro::Task<EncodableValue> noteCalled(bool* called) {
  *called = true;
  co_return EncodableValue();
}

class MethodChannelTest : public testing::Test {
 protected:
  // Declared before the channels, which hold pointers to its two ends: members are destroyed in
  // reverse order, so the channels go first.
  MessengerLink link;
  MethodChannel runner{&link.runner(), kChannel};
  MethodChannel app{&link.application(), kChannel};
};

TEST_F(MethodChannelTest, BothSidesServeCallsOnTheSameChannelName) {
  std::vector<QString> seenByRunner;
  std::vector<QString> seenByApp;
  // The two handlers share a channel name without clashing, because each is registered on its own
  // end and a call goes to the opposite one.
  runner.setMethodCallHandler([&seenByRunner](MethodCall call) {
    return test::recordThenAnswer(&seenByRunner, call.method, EncodableValue(true));
  });
  app.setMethodCallHandler([&seenByApp](MethodCall call) {
    return recordMethodAndText(&seenByApp, QStringLiteral("="), QStringLiteral("?"), std::move(call));
  });

  EXPECT_EQ(await(app.invokeMethod("trayStatus")), EncodableValue(true));
  // The app's handler returns a null value, which arrives as an ordinary success and not as a
  // missing implementation.
  EXPECT_EQ(await(runner.invokeMethod("deepLink", "kivora://invite/abc")), EncodableValue());
  EXPECT_EQ(seenByRunner, std::vector<QString>{"trayStatus"});
  EXPECT_EQ(seenByApp, std::vector<QString>{"deepLink=kivora://invite/abc"});
}

TEST_F(MethodChannelTest, ArgumentsAndResultsArriveAsSent) {
  // Picks values that a careless conversion would damage: text beyond ASCII, an integer too large
  // for Int32, a fraction, and bytes that are not valid UTF-8.
  const EncodableValue arguments(EncodableMap{{"inCall", true},
                                              {"description", QStringLiteral("Chamada – Zoë")},
                                              {"labels", EncodableList{"Abrir", "Sair"}},
                                              {"count", qint64(5000000000)},
                                              {"level", 0.25},
                                              {"png", QByteArray("\x89PNG\r\n", 6)}});
  EncodableValue received;
  runner.setMethodCallHandler([&received](MethodCall call) { return keepArguments(&received, std::move(call), true); });
  EXPECT_EQ(await(app.invokeMethod("configureTray", arguments)), (EncodableValue(EncodableList{"Abrir", "Sair"})));
  EXPECT_EQ(received, arguments) << describe(received);
}

TEST_F(MethodChannelTest, ArgumentsAreCopiedWhenTheCallIsMade) {
  EncodableValue received;
  runner.setMethodCallHandler(
      [&received](MethodCall call) { return keepArguments(&received, std::move(call), false); });
  QByteArray bytes("before");
  EncodableMap arguments{{"bytes", bytes}};
  // The task is kept and not awaited yet, so the message is still undelivered while the caller's
  // values change below.
  auto task = app.invokeMethod("share", arguments);
  // Changing the caller's values after the call must not reach the other side.
  bytes[0] = 'X';
  arguments.insert("bytes", "changed");
  // The event loop runs only here, so the handler sees its arguments after both changes were made.
  await(std::move(task));
  EXPECT_EQ(received, EncodableValue(EncodableMap{{"bytes", QByteArray("before")}}));
}

// A handler and the exception its caller must see. The code, message and details are compared only
// when a PlatformException arrives, so rows with `missing` set leave them empty.
struct FailureCase {
  const char* name;
  std::function<QCoro::Task<EncodableValue>(MethodCall)> handler;
  bool missing;  // MissingPluginException expected instead of PlatformException
  QString code;
  std::optional<QString> message;
  EncodableValue details;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ChannelFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ChannelFailure, ReachesTheCaller) {
  MessengerLink link;
  MethodChannel runner(&link.runner(), kChannel);
  MethodChannel app(&link.application(), kChannel);
  // The row without a handler registers nothing, which is different from registering an empty
  // function.
  if (GetParam().handler) runner.setMethodCallHandler(GetParam().handler);
  try {
    // "enabled" is the integer 1 and not a bool, which is what makes throwsPlatformException
    // refuse the call.
    const EncodableValue value = await(app.invokeMethod("setStartup", EncodableMap{{"enabled", 1}}));
    // No row expects an answer, so getting one is a failure in itself.
    ADD_FAILURE() << "answered " << describe(value);
  } catch (const MissingPluginException& e) {
    EXPECT_TRUE(GetParam().missing) << e.what();
    // The text is the same whether no handler was registered or the handler said it does not
    // implement the method; the caller cannot tell the two apart.
    EXPECT_STREQ(e.what(), "No implementation found for method setStartup on channel com.kivora.app/desktop");
  } catch (const PlatformException& e) {
    EXPECT_FALSE(GetParam().missing) << e.what();
    EXPECT_EQ(e.code(), GetParam().code);
    EXPECT_EQ(e.message(), GetParam().message);
    EXPECT_EQ(e.details(), GetParam().details) << describe(e.details());
  }
}

QCoro::Task<EncodableValue> throwsPlatformException(MethodCall call) {
  if (!call.arguments.field(u"enabled").isBool()) {
    throw PlatformException("startup_arguments", QString("A boolean enabled value is required"));
  }
  co_return EncodableValue();
}

QCoro::Task<EncodableValue> throwsWithDetails(MethodCall) {
  throw PlatformException("startup_unavailable", QString("Login startup could not be changed or read"), 5);
  // Never reached, but the co_return makes this function a coroutine, so the exception is raised
  // inside the task and not by the call that creates it. The handlers below use the same form.
  co_return EncodableValue();
}

QCoro::Task<EncodableValue> throwsRuntimeError(MethodCall) {
  throw std::runtime_error("registry refused");
  co_return EncodableValue();
}

QCoro::Task<EncodableValue> throwsSomethingElse(MethodCall) {
  // An int carries no what() text, so the caller gets the fixed message "unknown failure".
  throw 42;
  co_return EncodableValue();
}

QCoro::Task<EncodableValue> notImplemented(MethodCall) {
  throw MissingPluginException();
  co_return EncodableValue();
}

// Fails before it is even a coroutine.
QCoro::Task<EncodableValue> throwsBeforeTheTask(MethodCall) { throw std::logic_error("no task"); }

QCoro::Task<EncodableValue> answersUnencodable(MethodCall) {
  EncodableValue deep;
  // Wraps a null in kMaxNesting + 1 lists. The handler itself succeeds; the failure comes when its
  // answer is encoded, and it must still reach the caller as an error.
  for (int i = 0; i <= StandardMessageCodec::kMaxNesting; ++i) deep = EncodableValue(EncodableList{deep});
  co_return deep;
}

// An exception that is neither a PlatformException nor a MissingPluginException arrives with the
// code "error" and its what() text as the message. Only a PlatformException keeps its own code and
// details.
INSTANTIATE_TEST_SUITE_P(
    Handlers, ChannelFailure,
    testing::Values(FailureCase{"no_handler", nullptr, true, {}, {}, {}},
                    FailureCase{"not_implemented", notImplemented, true, {}, {}, {}},
                    FailureCase{"platform_exception",
                                throwsPlatformException,
                                false,
                                "startup_arguments",
                                QString("A boolean enabled value is required"),
                                {}},
                    FailureCase{"platform_exception_with_details", throwsWithDetails, false, "startup_unavailable",
                                QString("Login startup could not be changed or read"), 5},
                    FailureCase{"runtime_error", throwsRuntimeError, false, "error", QString("registry refused"), {}},
                    FailureCase{
                        "non_standard_exception", throwsSomethingElse, false, "error", QString("unknown failure"), {}},
                    FailureCase{"throws_before_the_task", throwsBeforeTheTask, false, "error", QString("no task"), {}},
                    FailureCase{"unencodable_result",
                                answersUnencodable,
                                false,
                                "error",
                                QString("cannot encode: lists and maps nested deeper than 256"),
                                {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MethodChannelTest, ReplacedHandlerAnswersAndClearedHandlerIsMissing) {
  runner.setMethodCallHandler([](MethodCall) -> QCoro::Task<EncodableValue> { co_return EncodableValue("first"); });
  EXPECT_EQ(await(app.invokeMethod("identity")), EncodableValue("first"));

  runner.setMethodCallHandler([](MethodCall) -> QCoro::Task<EncodableValue> { co_return EncodableValue("second"); });
  EXPECT_EQ(await(app.invokeMethod("identity")), EncodableValue("second"));

  // An empty function takes the registration off the messenger, so later calls find nobody, just
  // as if no handler had ever been set.
  runner.setMethodCallHandler({});
  EXPECT_FALSE(link.runner().hasMessageHandler(kChannel));
  EXPECT_THROW(await(app.invokeMethod("identity")), MissingPluginException);
}

TEST_F(MethodChannelTest, TheHandlerInPlaceAtDeliveryAnswers) {
  runner.setMethodCallHandler([](MethodCall) -> QCoro::Task<EncodableValue> { co_return EncodableValue("old"); });
  auto task = app.invokeMethod("identity");
  // The call has been made but not delivered, since the event loop has not run in between. The
  // handler is looked up on delivery, so the new one answers.
  runner.setMethodCallHandler([](MethodCall) -> QCoro::Task<EncodableValue> { co_return EncodableValue("new"); });
  EXPECT_EQ(await(std::move(task)), EncodableValue("new"));
}

TEST_F(MethodChannelTest, AHandlerClearedWhileItRunsStillAnswers) {
  Gate gate;
  auto text = std::make_shared<const QString>("kept alive by the call");
  // The strong pointer moves into the handler below, so this weak one expires as soon as the last
  // copy of that handler is gone.
  const std::weak_ptr<const QString> held = text;
  runner.setMethodCallHandler(
      [&gate, text = std::move(text)](MethodCall) { return answerHeldTextWhenOpen(&gate, text.get()); });
  auto task = app.invokeMethod("initialLink");
  // The handler must be suspended at the gate before it is cleared; cleared earlier, the call
  // would find no handler.
  ASSERT_TRUE(test::waitUntil([&] { return gate.waiting(); }, 2000));
  runner.setMethodCallHandler({});
  EXPECT_FALSE(held.expired()) << "the running call no longer holds its handler";
  gate.open();
  EXPECT_EQ(await(std::move(task)), EncodableValue("kept alive by the call"));
}

TEST_F(MethodChannelTest, AnAsynchronousAnswerArrivesWhenTheHandlerFinishes) {
  Gate gate;
  runner.setMethodCallHandler([&gate](MethodCall) { return answerWhenOpen(&gate, EncodableValue(false)); });
  bool done = false;
  // The lambda is a temporary that is gone after this statement, so the channel and the flag come
  // in as parameters, which the coroutine's frame keeps.
  auto waiting = [](MethodChannel channel, bool* done) -> QCoro::Task<EncodableValue> {
    EncodableValue value = co_await channel.invokeMethod("startupLaunch");
    *done = true;
    co_return value;
  }(app, &done);
  ASSERT_TRUE(test::waitUntil([&] { return gate.waiting(); }, 2000));
  // The handler is still held, so these turns give a premature answer the chance to arrive and set
  // `done`.
  for (int i = 0; i < 5; ++i) processEvents();
  EXPECT_FALSE(done);
  gate.open();
  EXPECT_EQ(await(std::move(waiting)), EncodableValue(false));
  EXPECT_TRUE(done);
}

// The runner answers "initialLink" with the first link and only then sends
// the others as "deepLink": the application must see them in that order.
TEST_F(MethodChannelTest, AnswersAndCallsArriveInTheOrderTheyWereSent) {
  std::vector<QString> events;
  // The answer and both calls are sent in one go from inside the handler, so nothing but the order
  // of sending separates them.
  runner.setMethodResultHandler([this](MethodCall, MethodResult result) {
    result.success("kivora://first");
    runner.invokeMethodWithoutReply("deepLink", "kivora://second");
    runner.invokeMethodWithoutReply("deepLink", "kivora://third");
  });
  app.setMethodCallHandler([&events](MethodCall call) {
    return recordMethodAndText(&events, QStringLiteral(" "), QString(), std::move(call));
  });
  auto first = [](MethodChannel channel, std::vector<QString>* events) -> QCoro::Task<void> {
    // The caller must resume and record its answer before the first "deepLink" is delivered, or
    // the list would start with the wrong entry.
    const EncodableValue link = co_await channel.invokeMethod("initialLink");
    events->push_back("initialLink " + link.toString().value_or(""));
  }(app, &events);
  await(std::move(first));
  // Awaiting `first` covers only the answer; the two calls without a reply may still be on their
  // way.
  ASSERT_TRUE(test::waitUntil([&] { return events.size() == 3; }, 2000));
  EXPECT_EQ(events, (std::vector<QString>{"initialLink kivora://first", "deepLink kivora://second",
                                          "deepLink kivora://third"}));
}

// Like FailureCase, but for handlers that answer through a result object and may therefore
// succeed. With neither a value nor `missing` set, the row expects a PlatformException.
struct ResultCase {
  const char* name;
  std::function<void(MethodCall, MethodResult)> handler;
  // A null EncodableValue in here is a success that answered null, unlike std::nullopt, which
  // means that no success is expected.
  std::optional<EncodableValue> value;  // a success, else an error or nobody
  bool missing;
  QString code;
  std::optional<QString> message;
  EncodableValue details;
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class ResultHandler : public testing::TestWithParam<ResultCase> {};

TEST_P(ResultHandler, AnswersTheCaller) {
  MessengerLink link;
  MethodChannel runner(&link.runner(), kChannel);
  MethodChannel app(&link.application(), kChannel);
  runner.setMethodResultHandler(GetParam().handler);
  try {
    // The arguments are an empty map and not text, which the "error" row's handler needs in order
    // to refuse them.
    const EncodableValue value = await(app.invokeMethod("desktopWindowIcon", EncodableMap{}));
    // Stops here when the row expects no success, since the next line reads the optional.
    ASSERT_TRUE(GetParam().value.has_value()) << "answered " << describe(value);
    EXPECT_EQ(value, *GetParam().value) << describe(value);
  } catch (const MissingPluginException& e) {
    EXPECT_TRUE(GetParam().missing) << e.what();
  } catch (const PlatformException& e) {
    // Fails if the row expected a success or a missing implementation instead of an error.
    EXPECT_FALSE(GetParam().missing || GetParam().value) << e.what();
    EXPECT_EQ(e.code(), GetParam().code);
    EXPECT_EQ(e.message(), GetParam().message);
    EXPECT_EQ(e.details(), GetParam().details) << describe(e.details());
  }
}

// The first outcome decides. A result dropped without an answer reads as not implemented, and an
// exception before any answer becomes an error. Once an answer was given, neither a second one nor
// an exception changes what the caller gets.
INSTANTIATE_TEST_SUITE_P(
    Handlers, ResultHandler,
    testing::Values(
        ResultCase{"success",
                   [](MethodCall, MethodResult r) { r.success(QByteArray("png")); },
                   EncodableValue(QByteArray("png")),
                   false,
                   {},
                   {},
                   {}},
        ResultCase{
            "success_null", [](MethodCall, MethodResult r) { r.success(); }, EncodableValue(), false, {}, {}, {}},
        ResultCase{"error",
                   [](MethodCall call, MethodResult r) {
                     // With text arguments this handler would give no answer and the caller would
                     // see a missing implementation.
                     if (!call.arguments.isString()) r.error("Bad Arguments", QString("Window source id required"));
                   },
                   std::nullopt,
                   false,
                   "Bad Arguments",
                   QString("Window source id required"),
                   {}},
        ResultCase{"error_with_details",
                   [](MethodCall, MethodResult r) { r.error("startup_unavailable", std::nullopt, 2); }, std::nullopt,
                   false, "startup_unavailable", std::nullopt, 2},
        ResultCase{
            "not_implemented", [](MethodCall, MethodResult r) { r.notImplemented(); }, std::nullopt, true, {}, {}, {}},
        ResultCase{"dropped_unanswered", [](MethodCall, MethodResult) {}, std::nullopt, true, {}, {}, {}},
        ResultCase{"second_answer_ignored",
                   [](MethodCall, MethodResult r) {
                     r.success(1);
                     r.error("late");
                   },
                   EncodableValue(1),
                   false,
                   {},
                   {},
                   {}},
        ResultCase{"throws_before_answering",
                   [](MethodCall, MethodResult) { throw std::runtime_error("window gone"); },
                   std::nullopt,
                   false,
                   "error",
                   QString("window gone"),
                   {}},
        ResultCase{"throws_after_answering",
                   [](MethodCall, MethodResult r) {
                     // The caller must get this true even though the handler fails right after it.
                     r.success(true);
                     throw std::runtime_error("after the answer");
                   },
                   EncodableValue(true),
                   false,
                   {},
                   {},
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MethodChannelTest, AMalformedCallIsAnsweredWithAnError) {
  bool called = false;
  runner.setMethodCallHandler([&called](MethodCall) { return noteCalled(&called); });
  // Goes through the messenger directly, because invokeMethod would encode a proper call and could
  // not send these bytes.
  const QByteArray reply = await(link.application().request(kChannel, QByteArray::fromHex("0701")));
  try {
    // Throws a PlatformException when the reply holds an error, so the catch below shows that the
    // bad call got a real error answer and not an empty one.
    StandardMethodCodec::decodeEnvelope(reply);
    ADD_FAILURE() << "decoded as success";
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code(), "error");
    EXPECT_TRUE(e.message().value_or("").startsWith("malformed message")) << e.what();
  }
  // Decoding fails before the handler is asked, so it must not have run.
  EXPECT_FALSE(called);
}

TEST_F(MethodChannelTest, AnUndecodableAnswerIsACodecError) {
  // Registered on the messenger to get past the channel's own encoding. The call did reach a
  // handler, and it is the caller who cannot read the answer, hence CodecError and not
  // PlatformException.
  link.runner().setMessageHandler(kChannel, [](QByteArray, BinaryReply reply) { reply(QByteArray::fromHex("00 0f")); });
  EXPECT_THROW(await(app.invokeMethod("trayStatus")), CodecError);
}

TEST(MethodChannel, WithoutAMessengerNobodyAnswers) {
  MethodChannel channel(nullptr, kChannel);
  EXPECT_THROW(await(channel.invokeMethod("trayStatus")), MissingPluginException);
  // With no messenger, this call and the next have nothing to act on; they are checked only for
  // returning without an exception.
  channel.invokeMethodWithoutReply("activate");
  channel.setMethodCallHandler([](MethodCall) -> QCoro::Task<EncodableValue> { co_return EncodableValue(); });
}

// ---------------------------------------------------------------- the messenger itself

class BinaryMessengerTest : public testing::Test {
 protected:
  MessengerLink link;
};

TEST_F(BinaryMessengerTest, DeliversMessagesAndAnswersOnLaterTurns) {
  std::vector<QString> steps;
  link.runner().setMessageHandler("c", [&steps](QByteArray message, BinaryReply reply) {
    steps.push_back("handled " + QString::fromUtf8(message));
    reply("pong");
    // Comes before "reply pong" in the expected list: reply() hands the answer over and returns
    // before the sender's callback runs.
    steps.push_back("answered");
  });
  link.application().send("c", "ping",
                          [&steps](QByteArray reply) { steps.push_back("reply " + QString::fromUtf8(reply)); });
  // Has to be the first step, which shows that send() returns before the handler is called.
  steps.push_back("sent");
  ASSERT_TRUE(test::waitUntil([&] { return steps.size() == 4; }, 2000));
  EXPECT_EQ(steps, (std::vector<QString>{"sent", "handled ping", "answered", "reply pong"}));
}

TEST_F(BinaryMessengerTest, NoHandlerAnswersEmpty) {
  // A handler under another name must not pick up a message for "c".
  link.runner().setMessageHandler("other", [](QByteArray, BinaryReply reply) { reply("wrong channel"); });
  EXPECT_EQ(await(link.application().request("c", "ping")), QByteArray());
  // Handlers are per end: the sender's own handler is not asked.
  link.application().setMessageHandler("c", [](QByteArray, BinaryReply reply) { reply("own side"); });
  EXPECT_EQ(await(link.application().request("c", "ping")), QByteArray());
}

TEST_F(BinaryMessengerTest, AReplyDroppedUnansweredAnswersEmpty) {
  // The reply object is destroyed without being used, and that alone must answer the sender, who
  // would otherwise wait without end.
  link.runner().setMessageHandler("c", [](QByteArray, BinaryReply) {});
  EXPECT_EQ(await(link.application().request("c", "ping")), QByteArray());
}

TEST_F(BinaryMessengerTest, OnlyTheFirstAnswerCounts) {
  std::optional<BinaryReply> kept;
  link.runner().setMessageHandler("c", [&kept](QByteArray, BinaryReply reply) {
    reply("first");
    // The reply is kept past the handler's return and after its first use, so a second answer can
    // be tried from outside.
    kept = reply;
  });
  int replies = 0;
  QByteArray last;
  link.application().send("c", "x", [&](QByteArray reply) {
    ++replies;
    last = reply;
  });
  ASSERT_TRUE(test::waitUntil([&] { return kept.has_value(); }, 2000));
  EXPECT_TRUE(kept->answered());
  (*kept)("second");
  // Dropping a reply can itself send an empty answer, as for one left unused; this one was
  // answered, so the drop must send nothing.
  kept.reset();
  // Gives a second answer time to arrive before the count is checked.
  for (int i = 0; i < 5; ++i) processEvents();
  EXPECT_EQ(replies, 1);
  EXPECT_EQ(last, "first");
}

TEST_F(BinaryMessengerTest, AThrowingHandlerAnswersEmpty) {
  // The exception must not escape into the event loop that delivers the message; the sender gets
  // an empty answer instead.
  link.runner().setMessageHandler("c", [](QByteArray, BinaryReply) { throw std::runtime_error("handler bug"); });
  EXPECT_EQ(await(link.application().request("c", "ping")), QByteArray());
}

TEST(BinaryMessenger, AnUnlinkedEndAnswersEmpty) {
  BinaryMessenger alone;
  EXPECT_EQ(alone.peer(), nullptr);
  // Without a peer the request still completes, with the same empty answer as when no handler is
  // registered.
  EXPECT_EQ(await(alone.request("c", "ping")), QByteArray());
}

TEST(BinaryMessenger, AReplyToADestroyedSenderIsDropped) {
  auto link = std::make_unique<MessengerLink>();
  std::optional<BinaryReply> kept;
  link->runner().setMessageHandler("c", [&kept](QByteArray, BinaryReply reply) { kept = reply; });
  bool replied = false;
  link->application().send("c", "x", [&replied](QByteArray) { replied = true; });
  ASSERT_TRUE(test::waitUntil([&] { return kept.has_value(); }, 2000));
  // Destroys both ends while the reply is still held outside them, so the answer that follows has
  // no sender left to go to.
  link.reset();
  (*kept)("late");
  // Dropping the reply is a second point at which something could be sent to the destroyed sender.
  kept.reset();
  for (int i = 0; i < 5; ++i) processEvents();
  EXPECT_FALSE(replied);
}

TEST(BinaryMessenger, AMessageToADestroyedPeerAnswersEmpty) {
  // Two separate messengers instead of a MessengerLink, so that one end can be destroyed while the
  // other lives on.
  BinaryMessenger app;
  auto runner = std::make_unique<BinaryMessenger>();
  BinaryMessenger::link(app, *runner);
  bool handled = false;
  runner->setMessageHandler("c", [&handled](QByteArray, BinaryReply reply) {
    handled = true;
    reply("never");
  });
  // The optional tells a reply that has not come yet from one that came and was empty.
  std::optional<QByteArray> reply;
  app.send("c", "x", [&reply](QByteArray bytes) { reply = bytes; });
  // The runner's end goes away before the message reaches it.
  runner.reset();
  // Destroying one end clears the other's pointer to it at once, without waiting for the event
  // loop.
  EXPECT_EQ(app.peer(), nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return reply.has_value(); }, 2000));
  EXPECT_FALSE(handled);
  // The message was already under way when its receiver went, and the sender is still answered,
  // with nothing in the reply.
  EXPECT_EQ(*reply, QByteArray());
}

TEST(BinaryMessenger, RelinkingEndsTheEarlierLink) {
  BinaryMessenger a, b, c;
  BinaryMessenger::link(a, b);
  // An end has one peer at a time. Linking `a` to `c` must also clear the pointer in `b`, which
  // would otherwise still lead to `a`.
  BinaryMessenger::link(a, c);
  EXPECT_EQ(a.peer(), &c);
  EXPECT_EQ(c.peer(), &a);
  EXPECT_EQ(b.peer(), nullptr);
}

}  // namespace
}  // namespace kivora
