// The user footer and its menus on the real widgets: the switches and
// their looks, the device menus above the arrows with the devices read at
// each opening, the slider stored once at the end of a drag, the status
// menu's durations, and the identity's own menu.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include "sidebar_scene.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "support/fakes/fake_voice.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/footer/footer_controls.h"
#include "ui/footer/own_profile_card.h"
#include "ui/footer/status_menu.h"
#include "ui/footer/user_footer.h"
#include "ui/footer/voice_menu.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_menu_slider.h"

namespace kivora::test {
namespace user_footer {
namespace {

// Drives the footer, its voice and status menus and the profile accent through real widgets, over
// a fake voice engine and a fake service. A test puts settings or devices into the state, builds
// the widget from footerDeps, activates a row or button, then reads the result from the state, the
// recorded requests or the widget's accessors. Settings, stubs and device lists go in before the
// widget that needs them is built, and asynchronous results are waited for. Submenus are made by
// calling a row's own builder with a bare host, without opening them on screen.
class Footer : public SidebarScene {
 protected:
  // Places the footer at x 8, y 740 (800 - 8 - 52), 300 by 52. The window is its parent and so
  // deletes it. State that the first build should show has to be set before this call.
  UserFooter* make() {
    auto* f = new UserFooter(footerDeps(*h->state, neighbours), window.get());
    f->setGeometry(8, 800 - 8 - 52, 300, 52);
    window->show();
    settleWidgets();
    return f;
  }
  KMenuItem* menuRow(const QString& key) const {
    KMenuHost* host = KMenuHost::active();
    return host ? host->findChild<KMenuItem*>(key) : nullptr;
  }
  // Replaces the whole "voice" object, so a voice key left out of the argument is gone afterwards,
  // while the other settings keep their values. It settles at the end so that listeners have run
  // before the caller goes on.
  void setVoice(Json voice) {
    Json settings = h->state->desktop().settings();
    settings["voice"] = std::move(voice);
    h->state->desktop().setSettings(settings);
    settleWidgets();
  }
};

TEST_F(Footer, UserFooterMutingOutsideVoiceTurnsTheMicrophoneRedInEitherTheme) {
  UserFooter* f = make();
  SplitVoiceButton* mic = f->microphone();
  EXPECT_EQ(mic->main()->label(), h->state->t(QStringLiteral("mute")));
  EXPECT_FALSE(mic->active());
  mic->main()->activate();
  // The switch lands in the state asynchronously, so the test waits for the state first and
  // settles the widgets after it; reading the button straight after activate() could still see the
  // old look.
  ASSERT_TRUE(waitUntil([&] { return h->state->voice().selfMute(); }, 3000));
  settleWidgets();
  EXPECT_TRUE(mic->active());
  EXPECT_EQ(mic->main()->icon(), lineIcon(KLineGlyph::microphoneOff));
  EXPECT_EQ(mic->main()->label(), h->state->t(QStringLiteral("unmute")));
  // The red is worked out from the theme in force around the widget, at the moment of the call.
  // That is why the same button gives another red below once the window's theme is replaced, with
  // no rebuild between.
  EXPECT_EQ(SplitVoiceButton::alertRed(mic), QColor(0xF2, 0x77, 0x7A));
  EXPECT_EQ(mic->main()->background(), QColor(Qt::transparent)) << "the button keeps its own background";
  KivoraTheme::setFor(window.get(), &kivoraTheme(Brightness::light, QStringLiteral("en"), false));
  EXPECT_EQ(SplitVoiceButton::alertRed(mic), QColor(0xC6, 0x2E, 0x39));
}

TEST_F(Footer, UserFooterDeviceMenusOpenAboveTheirArrowsAndHighlightTheirPair) {
  UserFooter* f = make();
  SplitVoiceButton* mic = f->microphone();
  mic->arrow()->activate();
  settleWidgets();
  ASSERT_TRUE(mic->menuOpen());
  // Opening from the arrow has to light both halves, since they stand for one control; the chevron
  // turns down only while the menu is open.
  EXPECT_TRUE(mic->main()->active());
  EXPECT_TRUE(mic->arrow()->active());
  EXPECT_EQ(mic->arrow()->icon(), lineIcon(KLineGlyph::chevronDown));
  KMenuHost* host = KMenuHost::active();
  ASSERT_NE(host, nullptr);
  QWidget* panel = host->panel(0);
  ASSERT_NE(qobject_cast<VoiceMenu*>(panel), nullptr);
  EXPECT_TRUE(qobject_cast<VoiceMenu*>(panel)->input());
  // The arrow sits deep in the footer, so its corner is mapped to the window before it is compared
  // with the panel. QRect::bottom() is top + height - 1, so the check lets the panel's last pixel
  // row meet the arrow's first, but go no lower.
  const QRect arrow(mic->arrow()->mapTo(window.get(), QPoint(0, 0)), mic->arrow()->size());
  EXPECT_LE(panel->geometry().bottom(), arrow.top()) << "above the arrow";
  host->dismiss();
  settleWidgets();
  // menuOpen, the highlight and the chevron must all fall back together after a dismissal that
  // came from the host and not from the button.
  EXPECT_FALSE(mic->menuOpen());
  EXPECT_FALSE(mic->main()->active());
  EXPECT_EQ(mic->arrow()->icon(), lineIcon(KLineGlyph::chevronUp));

  f->headphones()->arrow()->activate();
  settleWidgets();
  ASSERT_NE(KMenuHost::active(), nullptr);
  ASSERT_NE(qobject_cast<VoiceMenu*>(KMenuHost::active()->panel(0)), nullptr);
  // The same menu class serves both buttons; input() tells them apart, true for the microphone and
  // false for the headphones.
  EXPECT_FALSE(qobject_cast<VoiceMenu*>(KMenuHost::active()->panel(0))->input());
}

TEST_F(Footer, UserFooterHoveringEitherHalfSoftlyHighlightsTheOther) {
  UserFooter* f = make();
  SplitVoiceButton* mic = f->microphone();
  // The three points are the local, scene and global positions. sendEvent delivers at once, so the
  // highlight can be read on the next line without settling.
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(mic->arrow(), &enter);
  EXPECT_TRUE(mic->main()->highlighted());
  EXPECT_TRUE(mic->arrow()->hovered());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(mic->arrow(), &leave);
  // Leaving one half must clear the highlight it lent to the other, or the pair would stay lit
  // after the pointer has gone.
  EXPECT_FALSE(mic->main()->highlighted());
}

TEST_F(Footer, UserFooterIdentityIsOneButtonWithTheTranslatedStatus) {
  // User and status are both in place before make(), so this checks the text of the first build
  // and not an update.
  h->signInLocally(QStringLiteral("1"), Json{{"username", "mia"}, {"display_name", "Mia"}});
  Json settings = h->state->desktop().settings();
  settings["status"] = "idle";
  h->state->desktop().setSettings(settings);
  UserFooter* f = make();
  EXPECT_EQ(f->identity()->accessibleText(), QStringLiteral("Mia, @mia, ") + h->state->t(QStringLiteral("idle")));
  // Had the lookup handed back the key itself, the check above would pass with untranslated text;
  // this rules that out.
  EXPECT_NE(h->state->t(QStringLiteral("idle")), QStringLiteral("idle"));
}

TEST_F(Footer, UserFooterIdentityMenuOffersProfileHandleShareAndFeedback) {
  h->signInLocally(QStringLiteral("1"), Json{{"username", "mia"}, {"display_name", "Mia"}});
  UserFooter* f = make();
  const std::vector<MenuAction> menu = f->identityMenu();
  QStringList labels;
  for (const MenuAction& a : menu) labels << a.label;
  // The labels are compared as translation keys, not as shown texts, so the order is checked
  // whatever the language.
  EXPECT_EQ(labels, (QStringList{"profile", "copyHandle", "shareProfile", "sendFeedback"}));
  // Index 1 is copyHandle in the order just checked; a new entry above it would move the index.
  menu[1].onTap();
  ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() == QLatin1String("@mia"); }, 3000));
}

TEST_F(Footer, UserFooterWithoutAUserDrawsTheGivenNameAndTakesNoTap) {
  // The identity stands alone here, with an empty second argument in place of a tap handler, so
  // activate() has nothing to call and must simply return. neighbours.calls staying empty shows
  // that nothing left the footer.
  FooterIdentity identity(
      FooterIdentity::Look{QStringLiteral("Guest"), QString(), QString(), QStringLiteral("online"), {}}, {});
  ASSERT_NE(identity.avatar(), nullptr);
  identity.activate();
  EXPECT_TRUE(neighbours.calls.isEmpty());
}

// ---- the device menu ------------------------------------------------------------

TEST_F(Footer, VoiceMenuListsTheEnginesDevicesWithTheSystemDefaultOnce) {
  // The engine reports a "default" entry of its own beside the menu's system default. The two must
  // merge into one row, and the speakers must stay out because this is the input menu.
  h->voice->deviceList = {{"default", "Default", "audioinput", ""},
                          {"mic-a", "Desk microphone", "audioinput", ""},
                          {"out-a", "Speakers", "audiooutput", ""}};
  setVoice(Json{{"input_device", "mic-a"}});
  VoiceMenu menu(footerDeps(*h->state, neighbours), true);
  // The devices are read asynchronously after construction; before loaded() the stored id could
  // not yet be matched to its name.
  ASSERT_TRUE(waitUntil([&] { return menu.loaded(); }, 3000));
  auto* device = menu.findChild<KMenuItem*>(QStringLiteral("voice-menu-device-audioinput"));
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->options().detail, std::optional<QString>(QStringLiteral("Desk microphone")));
  // A host is needed only as the argument of the submenu builder; nothing is opened through it.
  KMenuHost host(window.get(), KMenuLevel{}, std::make_shared<kivora::detail::MenuState>());
  auto* panel = device->options().submenu(host);
  QStringList rows;
  // Each row is written as its object name, with "*" added when checked, so one list comparison
  // covers order, duplicates and the check mark. The row's checked value is dereferenced, so a row
  // in this submenu has to carry one.
  for (KMenuItem* row : panel->findChildren<KMenuItem*>())
    rows << row->objectName() + (*row->options().checked ? "*" : "");
  EXPECT_EQ(rows, (QStringList{"device-default", "device-mic-a*"}));
  // One read serves the menu and its submenu: building the submenu must not ask the engine again.
  EXPECT_EQ(h->voice->deviceCalls, 1);
  delete panel;
}

struct DeviceRow {
  const char* name;
  // Stored as the whole "voice" settings object; an empty object means that no device was ever
  // chosen.
  Json voice;
  // Makes the engine's device read fail, so the menu has to do without a list.
  bool fail;
  // The text expected on the device row itself, which is the name of the device in use.
  const char* detail;
  // Whether the system default row carries the check. It can be false while detail still says
  // "System default": the stored device is not there, so the default is used but was not chosen.
  bool defaultChecked;
};

class VoiceMenuDevices : public Footer, public testing::WithParamInterface<DeviceRow> {};

TEST_P(VoiceMenuDevices, VoiceMenuCurrentDevice) {
  const DeviceRow& r = GetParam();
  h->voice->deviceList = {{"mic-a", "Desk microphone", "audioinput", ""}};
  h->voice->devicesFail = r.fail;
  setVoice(r.voice);
  VoiceMenu menu(footerDeps(*h->state, neighbours), true);
  // Only settles and does not wait for loaded(), so the test asks nothing of that flag in the row
  // whose list fails.
  settleWidgets();
  auto* device = menu.findChild<KMenuItem*>(QStringLiteral("voice-menu-device-audioinput"));
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->options().detail, std::optional<QString>(QString::fromUtf8(r.detail)));
  KMenuHost host(window.get(), KMenuLevel{}, std::make_shared<kivora::detail::MenuState>());
  auto* panel = device->options().submenu(host);
  auto* systemRow = panel->findChild<KMenuItem*>(QStringLiteral("device-default"));
  ASSERT_NE(systemRow, nullptr);
  EXPECT_EQ(*systemRow->options().checked, r.defaultChecked);
  for (KMenuItem* row : panel->findChildren<KMenuItem*>()) {
    // When the default is checked, no other row may be checked beside it. For the table rows that
    // expect false, this loop asserts nothing.
    if (row != systemRow && r.defaultChecked) {
      EXPECT_FALSE(*row->options().checked) << row->objectName().toStdString();
    }
  }
  delete panel;
}

// Only "mic-a" is ever on the engine's list. The id "gone" therefore finds no name and falls back
// to "System default", unchecked. In the last row "mic-a" is stored and would match, but the read
// fails, so the text falls back the same way and the stored id still keeps the default unchecked.
INSTANTIATE_TEST_SUITE_P(Table, VoiceMenuDevices,
                         testing::Values(DeviceRow{"NoneStored", Json::object(), false, "System default", true},
                                         DeviceRow{"StoredDefault", Json{{"input_device", "default"}}, false,
                                                   "System default", true},
                                         DeviceRow{"AMissingStoredDeviceIsUnchecked", Json{{"input_device", "gone"}},
                                                   false, "System default", false},
                                         DeviceRow{"AFailedListKeepsTheSystemDefault", Json{{"input_device", "mic-a"}},
                                                   true, "System default", false}),
                         [](const testing::TestParamInfo<DeviceRow>& info) { return std::string(info.param.name); });

TEST_F(Footer, VoiceMenuOutputSliderStoresOnceAtTheEndOfTheDragAndSpeaksPercent) {
  VoiceMenu menu(footerDeps(*h->state, neighbours), false);
  settleWidgets();
  KMenuSlider* slider = menu.findChild<KMenuSlider*>(QStringLiteral("voice-menu-slider-audiooutput"));
  ASSERT_NE(slider, nullptr);
  EXPECT_DOUBLE_EQ(slider->shownValue(), 1.0) << "no stored volume reads as 1";
  EXPECT_EQ(menu.findChild<KMenuItem*>(QStringLiteral("voice-menu-profile")), nullptr) << "no noise row on output";
  // The revision counts stores, so a difference from this value tells how often the drag wrote.
  const qint64 before = h->state->desktop().settingsRevision();
  QSlider* track = slider->slider();
  // Holding the slider down makes the two value changes below part of one drag, a quarter and then
  // half of the track. On a track from 0 to 100 they would be 25 and 50.
  track->setSliderDown(true);
  track->setValue(track->minimum() + (track->maximum() - track->minimum()) / 4);
  track->setValue(track->minimum() + (track->maximum() - track->minimum()) / 2);
  settleWidgets();
  EXPECT_EQ(h->state->desktop().settingsRevision(), before) << "nothing is stored while dragging";
  track->setSliderDown(false);
  ASSERT_TRUE(waitUntil([&] { return h->state->desktop().settingsRevision() > before; }, 3000));
  // The wait above ends at the first store. This pause gives a second one time to arrive, so that
  // the exact count below can catch it.
  QTest::qWait(50);
  settleWidgets();
  EXPECT_EQ(h->state->desktop().settingsRevision(), before + 1) << "stored once, at the end of the drag";
  EXPECT_DOUBLE_EQ(field(field(h->state->desktop().settings(), "voice"), "app_volume").get<double>(), 0.5);
  // The volume is this device's own: the service is not told.
  EXPECT_EQ(rest.count("PATCH", QStringLiteral("/users/@me/settings")), 0);
  EXPECT_EQ(slider->slider()->accessibleDescription(), QStringLiteral("50%"));
}

// The device list arrives after the menu is open: the row that had the
// keyboard focus has it again in the rebuilt menu, and a drag begun on the
// slider before the list came goes on and is stored at its end.
TEST_F(Footer, VoiceMenuKeepsTheFocusAndTheDragAcrossTheDeviceListArriving) {
  h->voice->deviceList = {{"mic-a", "Desk microphone", "audioinput", ""}};
  // Held before the menu is built, because the menu asks for its devices by itself; the request
  // then stays pending while the test sets up focus and drag.
  h->voice->gate(QStringLiteral("devices")).hold();
  auto* menu = new VoiceMenu(footerDeps(*h->state, neighbours), true, window.get());
  window->show();
  settleWidgets();
  ASSERT_FALSE(menu->loaded());
  auto* device = menu->findChild<KMenuItem*>(QStringLiteral("voice-menu-device-audioinput"));
  ASSERT_NE(device, nullptr);
  // QApplication::focusWidget() is null unless a window of the application is active, so the
  // window is activated before the focus is given.
  window->activateWindow();
  device->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), device);
  QSlider* track = menu->slider()->slider();
  track->setSliderDown(true);
  track->setValue(track->minimum() + (track->maximum() - track->minimum()) / 4);
  // Taken after the first move of the drag, so the later comparison shows that the rebuild itself
  // stored nothing.
  const qint64 before = h->state->desktop().settingsRevision();

  h->voice->gate(QStringLiteral("devices")).release();
  ASSERT_TRUE(waitUntil([&] { return menu->loaded(); }, 3000));
  settleWidgets();
  // The rows are looked up again by name, because the arriving list rebuilds them and the old
  // pointer may no longer be valid.
  auto* rebuilt = menu->findChild<KMenuItem*>(QStringLiteral("voice-menu-device-audioinput"));
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->options().detail, std::optional<QString>(QStringLiteral("System default")));
  EXPECT_EQ(QApplication::focusWidget(), rebuilt) << "the device row keeps the focus";
  // The press lives in the QSlider. A new slider, even with the same value, would drop the drag
  // under the user's finger, so the rebuild has to keep this very object.
  ASSERT_EQ(menu->slider()->slider(), track) << "the slider is the same view";
  EXPECT_TRUE(track->isSliderDown()) << "the press goes on";
  EXPECT_EQ(h->state->desktop().settingsRevision(), before);
  track->setValue(track->minimum() + (track->maximum() - track->minimum()) / 2);
  track->setSliderDown(false);
  ASSERT_TRUE(waitUntil([&] { return h->state->desktop().settingsRevision() > before; }, 3000));
  EXPECT_EQ(menu->slider()->slider()->value(), track->value());
}

TEST_F(Footer, VoiceMenuANonNumberStoredReadsAsMissing) {
  // Strings stand where numbers belong. They must neither throw nor read as 0: sensitivity falls
  // back to -50 and the volume to 1.
  setVoice(Json{{"sensitivity", "loud"}, {"app_volume", "max"}});
  VoiceMenu input(footerDeps(*h->state, neighbours), true);
  VoiceMenu output(footerDeps(*h->state, neighbours), false);
  EXPECT_DOUBLE_EQ(input.findChild<KMenuSlider*>()->shownValue(), -50.0);
  EXPECT_DOUBLE_EQ(output.findChild<KMenuSlider*>()->shownValue(), 1.0);
}

TEST_F(Footer, VoiceMenuSettingsRowOpensTheVoiceSection) {
  VoiceMenu menu(footerDeps(*h->state, neighbours), true);
  menu.findChild<KMenuItem*>(QStringLiteral("voice-menu-settings"))->activate();
  EXPECT_EQ(h->state->navigation().page(), QStringLiteral("settings"));
  EXPECT_EQ(h->state->navigation().settingsTab(), QStringLiteral("voice"));
  // "liveStudio" is a page of its own and not a settings tab. This call relies on the row above
  // having set the tab to "voice", which it must leave alone.
  openSettingsSection(h->state->navigation(), {}, QStringLiteral("liveStudio"));
  EXPECT_EQ(h->state->navigation().page(), QStringLiteral("liveStudio"));
  EXPECT_EQ(h->state->navigation().settingsTab(), QStringLiteral("voice")) << "the tab stays";
}

// ---- the status menu ------------------------------------------------------------

struct StatusRow {
  const char* name;
  // The object name of the row to activate: "status-" and the status, then the seconds if the
  // choice is a duration.
  const char* key;
  // The whole body expected at the service, with null for a status that does not run out.
  Json expected;
};

class StatusChoices : public Footer, public testing::WithParamInterface<StatusRow> {};

TEST_P(StatusChoices, UserFooterStatusMenuSendsTheDuration) {
  const StatusRow& r = GetParam();
  rest.on("PATCH", QStringLiteral("/users/@me/presence"), Json::object());
  std::unique_ptr<QWidget> panel(statusMenu(footerDeps(*h->state, neighbours)));
  // The window becomes the parent while the unique_ptr still deletes the panel at the end of the
  // test. A deleted QWidget takes itself out of its parent, so it is not deleted twice.
  panel->setParent(window.get());
  const QString key = QString::fromLatin1(r.key);
  KMenuItem* row = panel->findChild<KMenuItem*>(key);
  // "status-online" is found in the panel directly. Duration rows are not there yet, since they
  // come from a submenu that is built on request.
  if (!row) {
    // A duration: the status row's submenu.
    const QString status = key.section(QLatin1Char('-'), 1, 1);
    // For "status-dnd-3600" the part between the first two dashes is "dnd", so the parent row is
    // "status-dnd".
    KMenuItem* parent = panel->findChild<KMenuItem*>(QStringLiteral("status-") + status);
    ASSERT_NE(parent, nullptr);
    KMenuHost host(window.get(), KMenuLevel{}, std::make_shared<kivora::detail::MenuState>());
    QWidget* sub = parent->options().submenu(host);
    // The window owns the submenu from here, so the row stays usable after this block, where the
    // host is destroyed.
    sub->setParent(window.get());
    row = sub->findChild<KMenuItem*>(key);
  }
  ASSERT_NE(row, nullptr) << r.key;
  row->activate();
  ASSERT_TRUE(waitUntil([&] { return rest.count("PATCH", QStringLiteral("/users/@me/presence")) == 1; }, 3000));
  // The body is compared whole, so duration_seconds has to be sent even when it is null.
  EXPECT_EQ(rest.lastBody("PATCH", QStringLiteral("/users/@me/presence")), r.expected);
}

// A duration of 0 in the key means no end and goes out as null, never as the number 0. Online has
// no duration row here and sends null too.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusChoices,
    testing::Values(StatusRow{"Online", "status-online", Json{{"status", "online"}, {"duration_seconds", nullptr}}},
                    StatusRow{"DndForOneHour", "status-dnd-3600", Json{{"status", "dnd"}, {"duration_seconds", 3600}}},
                    StatusRow{"DndForever", "status-dnd-0", Json{{"status", "dnd"}, {"duration_seconds", nullptr}}},
                    StatusRow{"IdleForFifteenMinutes", "status-idle-900",
                              Json{{"status", "idle"}, {"duration_seconds", 900}}}),
    [](const testing::TestParamInfo<StatusRow>& info) { return std::string(info.param.name); });

TEST_F(Footer, UserFooterStatusDurationsComeInTheirOrder) {
  QStringList keys;
  // These are translation keys in the order of the menu, from shortest to longest, with the
  // endless one last.
  for (const StatusDuration& d : statusDurations()) keys << QString::fromLatin1(d.label);
  EXPECT_EQ(keys,
            (QStringList{"forFifteenMinutes", "forOneHour", "forEightHours", "forOneDay", "forThreeDays", "forever"}));
}

// ---- the own profile card's accent ------------------------------------------------

struct AccentRow {
  const char* name;
  Json value;
  std::optional<QColor> expected;
};

// accentColour needs only the JSON, so this suite uses no scene and no widgets.
class ProfileCardAccent : public testing::TestWithParam<AccentRow> {};

TEST_P(ProfileCardAccent, ProfileCardAccentColour) {
  EXPECT_EQ(accentColour(Json{{"accent_color", GetParam().value}}), GetParam().expected);
}

// With eight digits the first two are left out of the colour: "ff3366ff" gives 33, 66, ff. The
// expected QColor has full alpha, so an alpha taken from the value would have to be opaque to
// match. Text that is not hexadecimal and a null value both give no accent at all.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileCardAccent,
    testing::Values(AccentRow{"WithHash", "#3366ff", QColor(0x33, 0x66, 0xFF)},
                    AccentRow{"WithoutHash", "3366ff", QColor(0x33, 0x66, 0xFF)},
                    AccentRow{"EightDigitsKeepTheColourOpaque", "ff3366ff", QColor(0x33, 0x66, 0xFF)},
                    AccentRow{"NotHexadecimal", "zzz", std::nullopt}, AccentRow{"Missing", nullptr, std::nullopt}),
    [](const testing::TestParamInfo<AccentRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace user_footer
}  // namespace kivora::test
