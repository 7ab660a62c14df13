// A join or call refused because another device holds the media session,
// run as the voice screens run it, through perform: the question, and what
// confirming it sends to the service.
#include <gtest/gtest.h>

#include "data/media_transfer_required.h"
#include "state/navigation/navigation_area.h"
#include "state/voice/voice_area.h"
#include "state/voice_scene.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/perform.h"

namespace kivora::test {
namespace {

// Each case runs a join that the service refuses with a 409, waits for the dialog that perform
// opens, presses one of its buttons and looks at what was sent next. A row holds the refusal, the
// button to press and the request expected after it. The test waits twice, first for the dialog
// and then for the flag set when perform has returned, so it never checks halfway through.
struct TransferCase {
  const char* name;
  Json conflict;  // the 409 body of the first join
  bool confirm;
  const char* request;  // what confirming sends: "METHOD /path"
  Json body;            // and its body; null when nothing is sent
};

void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

class VoiceTransferPerform : public KitTest, public testing::WithParamInterface<TransferCase> {
 protected:
  // The base sets up the window and state first; the texts are then filled in for the keys the
  // dialog and its buttons use.
  void SetUp() override {
    KitTest::SetUp();
    state.texts = {{"transferCall", "Move here?"},
                   {"transferCallHint", "It moves from your other device."},
                   {"cancel", "Cancel"},
                   {"error", "Something went wrong"}};
  }
  // Settles first and gives null while no dialog is open, so it can be called again and again as a
  // wait condition.
  KDialogHost* openDialog() {
    settle();
    const auto open = KDialogHost::openIn(window.get());
    return open.isEmpty() ? nullptr : open.last();
  }
  VoiceScene v;
};

// The parameters are taken by value because a coroutine keeps its own copies while it is
// suspended. The flag is shared with the test and is set only after perform returns; if perform
// threw, it would stay false and the wait would run out.
QCoro::Task<void> joinThroughPerform(QWidget* window, VoiceArea* voice, Channel channel, std::shared_ptr<bool> done) {
  KAction join = [voice, channel] { return voice->joinVoice(channel); };
  co_await perform(window, std::move(join));
  *done = true;
}

TEST_P(VoiceTransferPerform, AsksAndMovesTheSessionAsTheServiceNamedIt) {
  const TransferCase c = GetParam();
  v.rest.on("POST", "/voice/join", c.conflict, 409);
  v.rest.on("POST", "/calls/k9/accept",
            {{"call", {{"id", "k9"}, {"channel_id", "d1"}}}, {"media_ownership_id", "own-9"}, {"ice", Json::object()}});
  auto done = std::make_shared<bool>(false);
  // QCoro starts the task at this call and runs it to its first wait; the event loop inside
  // waitUntil carries it on from there.
  QCoro::Task<void> running = joinThroughPerform(window.get(), &v.voice(), v.channel(QStringLiteral("v1")), done);
  // The open dialog proves that the first join has already met its 409, so only now may the
  // answers be changed.
  ASSERT_TRUE(waitUntil([&] { return openDialog() != nullptr; }, 5000));
  // What confirming sends finds the service well.
  v.answerDefaults();
  KButton* choice = button(openDialog(), c.confirm ? QStringLiteral("transferCall") : QStringLiteral("cancel"));
  ASSERT_NE(choice, nullptr);
  choice->click();
  ASSERT_TRUE(waitUntil([&] { return *done; }, 5000));
  v.settle();
  const QString request = QString::fromLatin1(c.request);
  if (c.body.is_null()) {
    // The one request counted is the refused join itself.
    EXPECT_EQ(v.rest.count("POST", "/voice/join"), 1) << "cancelled: nothing more";
    EXPECT_FALSE(v.voice().voiceChannel().has_value());
    return;
  }
  // Everything after the first space, so "POST /calls/k9/accept" gives "/calls/k9/accept".
  const QString path = request.section(QLatin1Char(' '), 1);
  EXPECT_EQ(v.rest.lastBody("POST", path), c.body);
}

// The refusal may sit under "error" or at the top level. With no session named, the join is
// repeated for v1, the channel asked for. When v2 is named, the join goes there instead, and a
// call k9 is accepted with nothing but the transfer flag. The nullptr of the last row becomes a
// JSON null, which the test reads as nothing sent.
INSTANTIATE_TEST_SUITE_P(
    Conflicts, VoiceTransferPerform,
    testing::Values(
        TransferCase{"nested_without_a_session_named",
                     {{"error", {{"code", "conflict"}, {"transfer_required", true}}}},
                     true,
                     "POST /voice/join",
                     Json{{"channel_id", "v1"}, {"p2p", true}, {"transfer", true}}},
        TransferCase{"top_level_naming_another_voice_channel",
                     {{"transfer_required", true}, {"active_call", {{"kind", "voice"}, {"channel_id", "v2"}}}},
                     true,
                     "POST /voice/join",
                     Json{{"channel_id", "v2"}, {"p2p", true}, {"transfer", true}}},
        TransferCase{"naming_a_call",
                     {{"error", {{"transfer_required", true}, {"active_call", {{"kind", "call"}, {"target", "k9"}}}}}},
                     true,
                     "POST /calls/k9/accept",
                     Json{{"transfer", true}}},
        TransferCase{"cancelled", {{"error", {{"transfer_required", true}}}}, false, "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivora::test
