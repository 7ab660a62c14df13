// The extra sources of a voice room: the limits, the listing (cameras, then
// screens and windows), the panel's rows, menus and failure text, and the
// button in the voice bar that opens it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include "state/voice/voice_area.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_selection_menu_button.h"
#include "ui/voice/voice_page.h"
#include "ui/voice/voice_room_view.h"
#include "ui/voice/voice_sources.h"
#include "ui/voice/voice_sources_rules.h"
#include "voice_screen.h"

namespace kivora {
namespace {

using test::VoiceScreen;

// These tests check two plain functions, the one that reads a room's source limits and the one
// that merges devices and screens into a single list, and then the sources panel built on a real
// window. The panel tests load the fake voice service with devices, screens and failures, answer
// the room join through the fake REST client, and only then build the panel, because the panel
// lists its sources as it starts. What was scheduled runs in frame(), so a check on the widgets or
// on the service's recorded calls comes after one. Widgets are found by object name, and those
// names are part of what the tests hold fixed.
struct LimitRow {
  const char* name;
  const char* limits;
  int cameras;
  int screens;
};
// GoogleTest finds this through the row's own namespace and prints the name in a failure; without
// it the row would be shown as raw bytes.
void PrintTo(const LimitRow& r, std::ostream* os) { *os << r.name; }

class VoiceSourcesLimits : public testing::TestWithParam<LimitRow> {};

// A fraction is cut, not rounded, so 2.9 cameras give 2. A limit of 0 stays 0 and is not taken for
// a missing one, while the text "4", a null and a body that is no map all fall back to 1.
TEST_P(VoiceSourcesLimits, AreTruncatedAndOneWhenAbsent) {
  const VoiceSourceLimits limits = voiceSourceUiLimits(parseJson(QByteArray(GetParam().limits)));
  EXPECT_EQ(limits.cameras, GetParam().cameras);
  EXPECT_EQ(limits.screens, GetParam().screens);
}

// The last argument turns each row's name into the test's name, so a name must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, VoiceSourcesLimits,
                         testing::Values(LimitRow{"absent", R"({})", 1, 1},
                                         LimitRow{"both", R"({"max_cameras":2,"max_screens":3})", 2, 3},
                                         LimitRow{"truncated", R"({"max_cameras":2.9,"max_screens":1.2})", 2, 1},
                                         LimitRow{"zero", R"({"max_cameras":0,"max_screens":0})", 0, 0},
                                         LimitRow{"text", R"({"max_cameras":"4","max_screens":null})", 1, 1},
                                         LimitRow{"notAMap", R"([])", 1, 1}),
                         [](const testing::TestParamInfo<LimitRow>& info) { return std::string(info.param.name); });

TEST(VoiceSources, EntriesAreTheCamerasThenTheScreensAndWindows) {
  // The audio input is dropped, and the rest keep the order they were given in. A window counts as
  // a screen too, and only the "window" flag tells them apart.
  const std::vector<Json> entries = voiceSourceEntries(
      {{"default", "Mic", "audioinput", ""}, {"cam1", "Front", "videoinput", ""}, {"cam2", "Back", "videoinput", ""}},
      {{"screen:0", "Screen 1", "screen", {}}, {"window:7", "Notes", "window", {}}});
  ASSERT_EQ(entries.size(), 4u);
  // The whole objects are compared, so a camera entry that gained a "window" key would fail here.
  EXPECT_EQ(entries[0], (Json{{"id", "cam1"}, {"name", "Front"}, {"screen", false}}));
  EXPECT_EQ(entries[1], (Json{{"id", "cam2"}, {"name", "Back"}, {"screen", false}}));
  EXPECT_EQ(entries[2], (Json{{"id", "screen:0"}, {"name", "Screen 1"}, {"screen", true}, {"window", false}}));
  EXPECT_EQ(entries[3], (Json{{"id", "window:7"}, {"name", "Notes"}, {"screen", true}, {"window", true}}));
  EXPECT_TRUE(voiceSourceEntries({{"default", "Mic", "audioinput", ""}}, {}).empty()) << "no camera inputs";
}

class VoiceSourcesPanelView : public testing::Test {
 protected:
  // One camera and two things to share make the three sources that a finished listing holds. A
  // test that needs other devices changes these lists before it calls panel().
  void SetUp() override {
    screen.v.h.voice->deviceList = {
        {QStringLiteral("cam1"), QStringLiteral("Front camera"), QStringLiteral("videoinput"), QString()}};
    screen.v.h.voice->sourceList = {
        {QStringLiteral("screen:0"), QStringLiteral("Screen 1"), QStringLiteral("screen"), {}},
        {QStringLiteral("window:9"), QStringLiteral("Editor"), QStringLiteral("window"), {}}};
  }
  // The answer has to be registered before the join that asks for it. With no argument the limits
  // are an empty object, which leaves one camera and one screen.
  void join(Json limits = Json::object()) {
    screen.v.rest.on("POST", "/voice/join",
                     {{"channel_id", "v1"}, {"media_ownership_id", "own-1"}, {"mode", "sfu"}, {"limits", limits}});
    screen.v.join(QStringLiteral("v1"));
  }
  // The window owns the panel, so the pointer is good until the fixture ends and must not be
  // deleted by a test. The frame lets the listing finish, so callers see its outcome and not its
  // start.
  VoiceSourcesPanel* panel() {
    auto* p = new VoiceSourcesPanel(screen.deps(), screen.window.get());
    p->setGeometry(0, 0, 360, 400);
    p->show();
    screen.frame();
    return p;
  }
  // A missing label gives an empty text, so the comparison fails with a readable message instead
  // of reading through a null pointer.
  QString summary(VoiceSourcesPanel* p) const {
    auto* label = p->findChild<QLabel*>(QStringLiteral("voice-sources-summary"));
    return label ? label->text() : QString();
  }
  // Gives null when no such menu is present, which the failed listing relies on.
  KSelectionMenuButton* menu(VoiceSourcesPanel* p, const char* name) const {
    return p->findChild<KSelectionMenuButton*>(QString::fromLatin1(name));
  }

  VoiceScreen screen;
};

TEST_F(VoiceSourcesPanelView, WithoutLimitsEachKindAllowsOneAndTheMenusListTheirSources) {
  join();
  VoiceSourcesPanel* p = panel();
  EXPECT_EQ(p->discovery(), VoiceSourcesPanel::Discovery::done);
  EXPECT_EQ(summary(p), QStringLiteral("Screen: 0/1 · Camera: 0/1"));
  ASSERT_NE(menu(p, "voice-sources-add-camera"), nullptr);
  ASSERT_NE(menu(p, "voice-sources-add-screen"), nullptr);
  EXPECT_TRUE(menu(p, "voice-sources-add-camera")->choiceEnabled());
  EXPECT_TRUE(menu(p, "voice-sources-add-screen")->choiceEnabled());
  EXPECT_EQ(p->sources().size(), 3u);
}

TEST_F(VoiceSourcesPanelView, OneScreenOfOneDisablesTheScreenMenuOnlyAndRowsStopTheirSource) {
  join(Json{{"max_screens", 1}, {"max_cameras", 2}});
  VoicePublication shared;
  // The sid becomes the tail of the row's and the stop icon's object names and the argument of
  // removeSource, so the one value "TR_s" ties all three together.
  shared.sid = QStringLiteral("TR_s");
  shared.screen = true;
  // Set before the panel is built, so its first count already has the screen: 1 of 1 is full,
  // while the cameras stand at 0 of 2.
  screen.v.h.voice->published = {shared};
  VoiceSourcesPanel* p = panel();
  EXPECT_EQ(summary(p), QStringLiteral("Screen: 1/1 · Camera: 0/2"));
  EXPECT_FALSE(menu(p, "voice-sources-add-screen")->choiceEnabled());
  EXPECT_TRUE(menu(p, "voice-sources-add-camera")->choiceEnabled());
  auto* row = p->findChild<QWidget*>(QStringLiteral("voice-source-TR_s"));
  ASSERT_NE(row, nullptr);
  EXPECT_NE(row->findChild<QLabel*>(), nullptr);
  QStringList texts;
  for (const QLabel* l : row->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("Screen"))) << "an unnamed screen is named by its kind";
  auto* stop = p->findChild<KIcon*>(QStringLiteral("voice-source-stop-TR_s"));
  ASSERT_NE(stop, nullptr);
  QTest::mouseClick(stop, Qt::LeftButton);
  screen.frame();
  EXPECT_TRUE(screen.v.h.voice->calls.contains(QStringLiteral("removeSource:TR_s")));
}

TEST_F(VoiceSourcesPanelView, AMachineWithoutCamerasDisablesTheCameraMenu) {
  // The limit still leaves room for one camera, so the empty device list is the only reason for
  // the menu to be disabled.
  screen.v.h.voice->deviceList.clear();
  join();
  VoiceSourcesPanel* p = panel();
  EXPECT_FALSE(menu(p, "voice-sources-add-camera")->choiceEnabled());
  EXPECT_TRUE(menu(p, "voice-sources-add-screen")->choiceEnabled());
}

TEST_F(VoiceSourcesPanelView, AFailedListingOffersRetryAndTheRetryListsAgain) {
  screen.v.h.voice->devicesFail = true;
  join();
  VoiceSourcesPanel* p = panel();
  EXPECT_EQ(p->discovery(), VoiceSourcesPanel::Discovery::failed);
  EXPECT_EQ(menu(p, "voice-sources-add-camera"), nullptr) << "only the retry in place of the menus";
  auto* retry = p->findChild<KButton*>(QStringLiteral("voice-sources-retry"));
  ASSERT_NE(retry, nullptr);
  // The service has to work again before the click, since the retry runs the same listing and
  // would otherwise fail the same way.
  screen.v.h.voice->devicesFail = false;
  QTest::mouseClick(retry, Qt::LeftButton);
  screen.frame();
  EXPECT_EQ(p->discovery(), VoiceSourcesPanel::Discovery::done);
  EXPECT_NE(menu(p, "voice-sources-add-camera"), nullptr);
}

TEST_F(VoiceSourcesPanelView, OneActionAtATimeAndAFailureShowsOnlySourceFailed) {
  join();
  VoiceSourcesPanel* p = panel();
  // The held gate keeps the add waiting inside the service, so the panel is still busy after a
  // frame. The failure set next shows only once the gate is released.
  screen.v.h.voice->gate(QStringLiteral("addSource")).hold();
  screen.v.h.voice->failAddSource = true;
  QPointer<VoiceArea> voice = &screen.v.voice();
  // The task is detached, not awaited, so the test can look at the panel while the add hangs.
  // performSource takes a function that makes the task, which lets it refuse an action without
  // ever starting it.
  detach(p->performSource([voice] { return voice->addVoiceSource(false, QStringLiteral("cam1")); }), "test add");
  screen.frame();
  EXPECT_TRUE(p->busy());
  EXPECT_NE(p->findChild<QProgressBar*>(), nullptr) << "busy shows progress";
  // Runs while the gate is still held, so this second action meets a busy panel and must leave no
  // call behind.
  detach(p->performSource([voice] { return voice->removeVoiceSource(QStringLiteral("x")); }), "test stop");
  EXPECT_FALSE(screen.v.h.voice->calls.contains(QStringLiteral("removeSource:x"))) << "ignored while busy";

  screen.v.h.voice->gate(QStringLiteral("addSource")).release();
  screen.frame();
  EXPECT_FALSE(p->busy());
  ASSERT_TRUE(p->failureKey().has_value());
  EXPECT_EQ(*p->failureKey(), QStringLiteral("sourceFailed"));
  auto* failure = p->findChild<QLabel*>(QStringLiteral("voice-sources-failure"));
  ASSERT_NE(failure, nullptr);
  // The same text is given to screen readers as is shown, and it is the translation of the key,
  // with no detail from the service.
  EXPECT_EQ(failure->accessibleName(), failure->text());
  EXPECT_EQ(failure->text(), screen.deps().t(QStringLiteral("sourceFailed")));

  // In a room that has moved to the media server the next press adds it.
  screen.v.h.voice->failAddSource = false;
  // The same add as before, now allowed to succeed: it must also clear the failure left by the
  // last one.
  detach(p->performSource([voice] { return voice->addVoiceSource(false, QStringLiteral("cam1")); }), "test again");
  screen.frame();
  EXPECT_FALSE(p->failureKey().has_value());
  EXPECT_TRUE(screen.v.h.voice->cameraSources.contains(QStringLiteral("cam1")));
}

TEST_F(VoiceSourcesPanelView, TheVoicePagesBarOpensThePanelInAMenu) {
  join();
  auto* page = screen.show(new VoicePage(screen.deps()));
  screen.frame();
  auto* button = page->findChild<VoiceSourcesButton*>();
  ASSERT_NE(button, nullptr) << "the bar holds the sources button";
  ASSERT_TRUE(button->isVisible());
  ASSERT_TRUE(button->button()->isEnabled());
  QTest::mouseClick(button->button(), Qt::LeftButton);
  screen.frame();
  ASSERT_NE(KMenuHost::active(), nullptr);
  EXPECT_NE(KMenuHost::active()->findChild<VoiceSourcesPanel*>(), nullptr);
  // The active menu is reached without any instance, so it is not tied to this fixture. It is
  // closed here, and the frame lets that finish before the window goes.
  KMenuHost::active()->dismiss();
  screen.frame();
}

}  // namespace
}  // namespace kivora
