/*
 * Drives the layout controls in an offscreen window and reads back their phase, opacity, position
 * or icons. Time comes from `state.fakeClock`, so an animation or a waiting load moves on when a
 * test advances that clock, and halfway points can be checked. The loads of the async tests are
 * settled by hand: a test records an answer or a failure, then advances the clock so the waiting
 * coroutine sees it. Reduced motion and the application's style sheet are shared by the whole
 * process, so a test that changes one sets it back at its end.
 */
#include <QLabel>
#include <QTest>
#include <stdexcept>
#include "support/fixtures/widget_fixture.h"
#include "ui/design/colour_helpers.h"
#include "ui/design/kivora_style.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/layout/account_flow_frame.h"
#include "ui/layout/active_platforms.h"
#include "ui/layout/async_content.h"
#include "ui/layout/k_entrance.h"
#include "ui/layout/k_spinner.h"
#include "ui/layout/language_option.h"
#include "ui/layout/layout_controls.h"
#include "ui/layout/mobile_page_transitions.h"
#include "ui/layout/signal_pulse.h"

namespace kivora {
namespace {

using test::KitTest;
using Phase = AsyncContentBase::Phase;

// A load the test settles by hand: each call waits for the next answer.
template <typename T>
struct ManualLoad {
  // One call of the loader. The record is shared between the list and the waiting coroutine, so
  // the test can settle it from outside while the coroutine keeps it alive.
  struct Call {
    std::optional<T> value;
    bool failed = false;
    bool settled = false;
  };
  // In order of calling, newest last; its size tells how often the loader was really called.
  std::vector<std::shared_ptr<Call>> calls;

  // The lambda only forwards to `load`, since captures belong to the closure and not to a
  // coroutine's frame, while parameters are copied into the frame. It keeps bare pointers to this
  // object and to the clock, so both must outlive the loads it starts.
  typename AsyncContent<T>::Loader loader(Clock& clock) {
    return [this, clock = &clock] { return load(this, clock); };
  }
  // The load's coroutine holds the calls and the clock in its own frame.
  static QCoro::Task<T> load(ManualLoad* self, Clock* clock) {
    auto call = std::make_shared<Call>();
    // Registered before the first wait, so a test can answer as soon as the loader has been
    // called.
    self->calls.push_back(call);
    while (!call->settled) co_await clock->sleep(10);
    // Looked at before the value, because a failed call has none to return.
    if (call->failed) throw std::runtime_error("load failed");
    co_return *call->value;
  }
  // Settles the newest call only, and there must be one: `back()` on an empty list is undefined.
  // The coroutine notices at its next look, once the clock has moved.
  void answer(T v) {
    calls.back()->value = std::move(v);
    calls.back()->settled = true;
  }
  // Makes the newest call throw when it wakes. It needs a call to be waiting, just as `answer`
  // does.
  void fail() {
    calls.back()->failed = true;
    calls.back()->settled = true;
  }
};

class AsyncContentTest : public KitTest {
 protected:
  void advance() {
    // 20 ms is more than the 10 ms a load sleeps between two looks, so a settled call is picked up
    // in one step.
    state.fakeClock.advance(20);
    settle();
  }
};

struct EmptyCase {
  const char* name;
  Json value;
  // Whether the control is asked to show an empty state at all; without it an empty list goes to
  // the builder like other values.
  bool showEmptyState;
  Phase expected;
};

class AsyncEmptyTest : public AsyncContentTest, public testing::WithParamInterface<EmptyCase> {};

TEST_P(AsyncEmptyTest, OnlyAnEmptyListShowsTheEmptyState) {
  const EmptyCase& c = GetParam();
  ManualLoad<Json> load;
  // Counts the builder's runs, which shows that the empty state replaces the built view and is not
  // laid over it.
  int built = 0;
  auto* content = new AsyncContent<Json>(
      load.loader(state.fakeClock),
      [&](QWidget*, const Json& v) {
        ++built;
        return new QLabel(QString::fromStdString(v.dump()));
      },
      c.showEmptyState, window.get());
  content->show();
  // Nothing has been answered yet, so the spinner must already be there before the clock moves.
  EXPECT_EQ(content->phase(), Phase::pending);
  EXPECT_NE(content->findChild<KSpinner*>(), nullptr);
  load.answer(c.value);
  advance();
  EXPECT_EQ(content->phase(), c.expected);
  EXPECT_EQ(built, c.expected == Phase::loaded ? 1 : 0);
  EXPECT_EQ(content->findChild<EmptyState*>() != nullptr, c.expected == Phase::empty);
  EXPECT_EQ(content->loads(), 1);
}

// Of the values that hold nothing, only an empty array with the flag set gives the empty state. An
// empty object, an empty text and null all count as loaded and reach the builder.
INSTANTIATE_TEST_SUITE_P(Values, AsyncEmptyTest,
                         testing::Values(EmptyCase{"emptyList", Json::array(), true, Phase::empty},
                                         EmptyCase{"emptyListNotAsked", Json::array(), false, Phase::loaded},
                                         EmptyCase{"list", Json::array({1, 2}), true, Phase::loaded},
                                         EmptyCase{"emptyMap", Json::object(), true, Phase::loaded},
                                         EmptyCase{"emptyText", Json(""), true, Phase::loaded},
                                         EmptyCase{"null", Json(), true, Phase::loaded}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AsyncContentTest, EmptyQListCountsAsAnEmptyList) {
  ManualLoad<QStringList> load;
  auto* content = new AsyncContent<QStringList>(
      load.loader(state.fakeClock), [](QWidget*, const QStringList&) { return new QLabel; }, true, window.get());
  // The control was never shown, yet a call is already waiting to be answered: loading starts when
  // the control is made.
  load.answer({});
  advance();
  EXPECT_EQ(content->phase(), Phase::empty);
}

TEST_F(AsyncContentTest, RetryAfterAFailureLoadsAgainAndShowsTheSpinner) {
  ManualLoad<Json> load;
  auto* content = new AsyncContent<Json>(
      load.loader(state.fakeClock), [](QWidget*, const Json&) { return new QLabel(QStringLiteral("rows")); }, false,
      window.get());
  content->show();
  load.fail();
  advance();
  ASSERT_EQ(content->phase(), Phase::failed);
  KButton* retry = button(content, QStringLiteral("retry"));
  ASSERT_NE(retry, nullptr);
  EXPECT_FALSE(retry->secondary());
  QTest::mouseClick(retry, Qt::LeftButton);
  // The press alone brings back the pending phase and calls the loader a second time, before the
  // clock has moved.
  EXPECT_EQ(content->phase(), Phase::pending);
  EXPECT_EQ(content->loads(), 2);
  EXPECT_EQ(load.calls.size(), 2u);
  // A second failure shows the error again; a success then shows the view.
  load.fail();
  advance();
  EXPECT_EQ(content->phase(), Phase::failed);
  // The button is fetched again, because the retry in between took the failed view away.
  QTest::mouseClick(button(content, QStringLiteral("retry")), Qt::LeftButton);
  load.answer(Json::array({1}));
  advance();
  EXPECT_EQ(content->phase(), Phase::loaded);
  auto* label = qobject_cast<QLabel*>(content->content());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QStringLiteral("rows"));
}

TEST_F(AsyncContentTest, AControlThatWentAwayIgnoresItsResult) {
  ManualLoad<Json> load;
  int built = 0;
  auto* content = new AsyncContent<Json>(
      load.loader(state.fakeClock),
      [&](QWidget*, const Json&) {
        ++built;
        return new QLabel;
      },
      false, window.get());
  // Deleted while its load is still waiting. The coroutine lives on, finds its answer below and
  // finishes, but the builder must not run for a control that is gone.
  delete content;
  load.answer(Json::array());
  advance();
  EXPECT_EQ(built, 0);
}

TEST_F(KitTest, EntranceFadesAndRisesOnceOverTheStandardDuration) {
  auto* entrance = new KEntrance(new QLabel(QStringLiteral("hello")), window.get());
  entrance->resize(200, 40);
  // Transparent before it is shown, so the child does not flash up at full strength ahead of the
  // fade.
  EXPECT_DOUBLE_EQ(entrance->childOpacity(), 0);
  entrance->show();
  EXPECT_DOUBLE_EQ(entrance->childOffset(), KEntrance::riseDistance);
  state.fakeClock.advance(KMotion::standardMs / 2);
  EXPECT_GT(entrance->childOpacity(), 0.5);  // ease-out: past half at half time
  EXPECT_LT(entrance->childOpacity(), 1);
  EXPECT_GT(entrance->childOffset(), 0);
  // With the half step above this makes one and a half durations, so the end values must hold past
  // the end and not overshoot.
  state.fakeClock.advance(KMotion::standardMs);
  EXPECT_DOUBLE_EQ(entrance->childOpacity(), 1);
  EXPECT_DOUBLE_EQ(entrance->childOffset(), 0);
  // Checks the child's real place as well as the reported offset.
  EXPECT_EQ(entrance->child()->geometry().top(), 0);
  // Shown again later, it does not play again.
  entrance->hide();
  entrance->show();
  EXPECT_DOUBLE_EQ(entrance->childOpacity(), 1);
}

TEST_F(KitTest, EntranceWithMotionOffShowsAtOnce) {
  // Switched on before the control is made and off again at the end, because the setting outlives
  // this test.
  KMotion::setUserReduceMotion(true);
  auto* entrance = new KEntrance(new QLabel(QStringLiteral("hello")), window.get());
  entrance->show();
  // No clock step comes before this: with motion off the end state is there as soon as the control
  // is shown.
  EXPECT_DOUBLE_EQ(entrance->childOpacity(), 1);
  EXPECT_DOUBLE_EQ(entrance->childOffset(), 0);
  KMotion::setUserReduceMotion(false);
}

struct PulseCase {
  // The share of the pulse that has passed, from 0 at the start to 1 at the end.
  double t;
  double opacity;
};

class PulseCurveTest : public testing::TestWithParam<PulseCase> {};

// Checks the curve as a plain function, with no widget or clock: opaque at both ends and in the
// middle, and 0.72 at the two quarter points.
TEST_P(PulseCurveTest, DimsTwiceAndEndsOpaque) {
  EXPECT_NEAR(SignalPulse::opacityAt(GetParam().t), GetParam().opacity, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Points, PulseCurveTest,
                         testing::Values(PulseCase{0, 1}, PulseCase{0.25, 0.72}, PulseCase{0.5, 1},
                                         PulseCase{0.75, 0.72}, PulseCase{1, 1}));

TEST_F(KitTest, PulsePlaysOnlyWhenTurningActive) {
  auto* pulse = new SignalPulse(new QLabel(QStringLiteral("live")), false, window.get());
  pulse->show();
  EXPECT_FALSE(pulse->pulsing());
  EXPECT_DOUBLE_EQ(pulse->childOpacity(), 1);
  pulse->setActive(true);
  EXPECT_TRUE(pulse->pulsing());
  double lowest = 1;
  // Stops early enough for the pulse to be still running: the last step starts before `durationMs
  // - 16`, so the time passed stays below `durationMs`.
  for (int ms = 0; ms < SignalPulse::durationMs - 16; ms += 16) {
    state.fakeClock.advance(16);
    lowest = std::min(lowest, pulse->childOpacity());
  }
  // It dims close to 0.72 (frames land near, not on, the quarter points).
  EXPECT_LT(lowest, 0.76);
  // The tiny allowance is for rounding only; the pulse must not dim below its lowest point.
  EXPECT_GE(lowest, 0.72 - 1e-9);
  state.fakeClock.advance(SignalPulse::durationMs);
  EXPECT_FALSE(pulse->pulsing());
  EXPECT_DOUBLE_EQ(pulse->childOpacity(), 1);
  // Staying active plays nothing more; off and on again plays once more.
  pulse->setActive(true);
  // The pulse answers to the change from inactive to active, so setting the same value again
  // starts nothing.
  EXPECT_FALSE(pulse->pulsing());
  pulse->setActive(false);
  pulse->setActive(true);
  EXPECT_TRUE(pulse->pulsing());
}

TEST_F(KitTest, PulseCreatedActivePlaysWhenShown) {
  auto* pulse = new SignalPulse(new QLabel(QStringLiteral("live")), true, window.get());
  // Being made active is not enough: the pulse waits for the show, or it could run out before
  // anyone sees it.
  EXPECT_FALSE(pulse->pulsing());
  pulse->show();
  EXPECT_TRUE(pulse->pulsing());
}

struct PlatformCase {
  const char* name;
  Json presence;
  // The expected categories in order; an empty list means that the row shows no icon.
  QStringList categories;
};

class PlatformTest : public KitTest, public testing::WithParamInterface<PlatformCase> {};

TEST_P(PlatformTest, CategoriesInOrderOfFirstAppearance) {
  const PlatformCase& c = GetParam();
  // Put in place before the row is made, so its first reading already finds the presence and no
  // signal is needed.
  state.presences["u1"] = c.presence;
  EXPECT_EQ(activePlatformCategories(state, QStringLiteral("u1")), c.categories);
  auto* row = new ActivePlatforms(QStringLiteral("u1"), window.get());
  row->show();
  EXPECT_EQ(row->categories(), c.categories);
  const QList<KAdaptiveIcon*> icons = row->findChildren<KAdaptiveIcon*>();
  // Asserted and not just expected, because the loop below uses the icon's index to look up the
  // category.
  ASSERT_EQ(icons.size(), c.categories.size());
  for (int i = 0; i < icons.size(); ++i) {
    EXPECT_EQ(icons[i]->icon(), lineIcon(ActivePlatforms::glyphFor(c.categories[i])));
    // The text key is `activeOn` with the category added unchanged, so `web` looks for
    // `[activeOnweb]`.
    EXPECT_EQ(icons[i]->accessibleName(), QStringLiteral("[activeOn%1]").arg(c.categories[i]));
  }
  // A row without categories asks for no space, so it leaves no gap in the layout around it.
  EXPECT_EQ(row->sizeHint().isEmpty(), c.categories.isEmpty());
}

// Several platforms fold into one category and a repeat is dropped: windows, android, linux gives
// desktop, mobile, as linux adds nothing new. Invisible and offline users show nothing even with a
// platform list, unknown names are skipped, and a list or presence of the wrong type counts as
// none.
INSTANTIATE_TEST_SUITE_P(
    Presences, PlatformTest,
    testing::Values(PlatformCase{"desktopThenMobile",
                                 Json{{"status", "online"}, {"platforms", {"windows", "android", "linux"}}},
                                 {"desktop", "mobile"}},
                    PlatformCase{"all",
                                 Json{{"status", "idle"}, {"platforms", {"web", "ios", "macos", "mobile"}}},
                                 {"web", "mobile", "desktop"}},
                    PlatformCase{"invisible", Json{{"status", "invisible"}, {"platforms", {"windows"}}}, {}},
                    PlatformCase{"offline", Json{{"status", "offline"}, {"platforms", {"web"}}}, {}},
                    PlatformCase{"unknownNames", Json{{"status", "online"}, {"platforms", {"toaster", "fridge"}}}, {}},
                    PlatformCase{"noList", Json{{"status", "online"}, {"platforms", "windows"}}, {}},
                    PlatformCase{"notAnObject", Json::array({"windows"}), {}}, PlatformCase{"nothing", Json(), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KitTest, PlatformRowFollowsThePresenceSignal) {
  auto* row = new ActivePlatforms(QStringLiteral("u2"), window.get());
  row->show();
  // This user has no presence entry at all yet, which must read as no platforms.
  EXPECT_TRUE(row->categories().isEmpty());
  state.presences["u2"] = Json{{"status", "online"}, {"platforms", {"web"}}};
  // Writing to the map does not tell the row anything; the signal makes it read again, and it has
  // done so by the time `emit` returns.
  emit state.presenceSignal.changed();
  EXPECT_EQ(row->categories(), QStringList{"web"});
}

struct FlagCase {
  const char* code;
  // No value means that the code has no flag and gets the globe.
  std::optional<QString> country;
};

class LanguageOptionTest : public KitTest, public testing::WithParamInterface<FlagCase> {};

TEST_P(LanguageOptionTest, FlagOrGlobe) {
  const FlagCase& c = GetParam();
  EXPECT_EQ(LanguageOption::flagCountry(QString::fromLatin1(c.code)), c.country);
  auto* option = new LanguageOption(QString::fromLatin1(c.code), QStringLiteral("Shown as given"), window.get());
  EXPECT_EQ(option->showsFlag(), c.country.has_value());
  // The label is the text passed in, not a name worked out from the code.
  EXPECT_EQ(option->label()->text(), QStringLiteral("Shown as given"));
  const QList<KAdaptiveIcon*> icons = option->findChildren<KAdaptiveIcon*>();
  // The flag is not drawn through a `KAdaptiveIcon`, so finding none of them shows that the globe
  // is absent.
  if (c.country) {
    EXPECT_TRUE(icons.isEmpty());
    // The file is named after the country and not the language: `pt` maps to `br` and so to
    // `assets/brand/flag-br.png`.
    EXPECT_EQ(LanguageOption::flagAsset(*c.country), QStringLiteral("assets/brand/flag-%1.png").arg(*c.country));
  } else {
    ASSERT_EQ(icons.size(), 1);
    EXPECT_EQ(icons.first()->icon(), lineIcon(LanguageOption::globeGlyph));
    EXPECT_DOUBLE_EQ(icons.first()->iconSize(), 24);
  }
}

// Codes must match exactly, including case: `zh-Hans` has a flag but plain `zh` does not, and `PT`
// gets the globe although `pt` has a flag.
INSTANTIATE_TEST_SUITE_P(Codes, LanguageOptionTest,
                         testing::Values(FlagCase{"en", QStringLiteral("us")}, FlagCase{"pt", QStringLiteral("br")},
                                         FlagCase{"ja", QStringLiteral("jp")}, FlagCase{"es", QStringLiteral("es")},
                                         FlagCase{"zh-Hans", QStringLiteral("cn")},
                                         FlagCase{"vi", QStringLiteral("vn")}, FlagCase{"tl", QStringLiteral("ph")},
                                         FlagCase{"ko", QStringLiteral("kr")}, FlagCase{"auto", std::nullopt},
                                         FlagCase{"zh", std::nullopt}, FlagCase{"PT", std::nullopt}));

TEST_F(KitTest, AccountFlowFrameEnlargesTargetsOnlyInThePhoneLayout) {
  auto* desktop =
      new AccountFlowFrame(QStringLiteral("ageVerifyTitle"), {new QLabel(QStringLiteral("body"))}, window.get());
  EXPECT_FALSE(desktop->largeTargets());
  EXPECT_TRUE(desktop->styleSheet().isEmpty());
  const KivoraTheme& phoneTheme = kivoraTheme(Brightness::dark, QStringLiteral("en"), true);
  // The application's sheet is applied as well, so the button is measured with its normal padding
  // and not as a bare widget.
  qApp->setStyleSheet(kivoraStyleSheet(phoneTheme, KTextScaler::application()));
  auto* phoneHost = new QWidget(window.get());
  // The theme is set on the host before the frame is made inside it, and the frame is asked for
  // its large targets right after construction.
  KivoraTheme::setFor(phoneHost, &phoneTheme);
  auto* phone = new AccountFlowFrame(QStringLiteral("ageVerifyTitle"), {new QLabel(QStringLiteral("body"))}, phoneHost);
  EXPECT_TRUE(phone->largeTargets());
  // Made inside the frame, because the enlarged targets come from a style sheet on the frame's
  // side, which reaches only its descendants.
  auto* b = new KButton(
      QStringLiteral("ok"), [] {}, phone->frame());
  phone->show();
  b->show();
  settle();
  EXPECT_GE(b->sizeHint().height(), AccountFlowFrame::phoneTarget);
  EXPECT_GE(b->sizeHint().width(), AccountFlowFrame::phoneTarget);
  // At least the target, not the target plus the padding again.
  EXPECT_LE(b->sizeHint().height(), AccountFlowFrame::phoneTarget + 8);
  // Cleared for the tests that run later in the same process.
  qApp->setStyleSheet(QString());
}

class FakeArtContext : public test::FakeAppContext {
 public:
  // An unknown reference gives `QHash`'s default, an empty string, which stands for "no art" in
  // the cases below.
  QString decorArt(const QString& reference) const override { return art.value(reference); }
  QHash<QString, QString> art;
};

struct EffectCase {
  const char* name;
  Json user;
  // The reference already drawn as the main layer; the extra effect is left out when it is the
  // same one.
  const char* shown;
  const char* expected;
};

class ExtraEffectTest : public KitTest, public testing::WithParamInterface<EffectCase> {
 protected:
  // The base runs first because it makes the window on which the context is provided.
  void SetUp() override {
    KitTest::SetUp();
    art.art.insert(QStringLiteral("effect:sparks"), QStringLiteral("https://cdn.example/sparks.png"));
    art.art.insert(QStringLiteral("theme:sunset"), QStringLiteral("https://cdn.example/sunset.png"));
    KivoraContext::provide(window.get(), &art);
  }
  FakeArtContext art;
};

TEST_P(ExtraEffectTest, ArtOnlyWhenTheEffectIsNotTheMainLayer) {
  const EffectCase& c = GetParam();
  EXPECT_EQ(profileExtraEffectArt(window.get(), c.user, QString::fromLatin1(c.shown)), QString::fromLatin1(c.expected));
}

// The same effect gives its address beside a frame and nothing when it is the main layer itself. A
// reference without art, a missing effect, decorations that are not an object and a null user all
// end in an empty string.
INSTANTIATE_TEST_SUITE_P(
    Users, ExtraEffectTest,
    testing::Values(EffectCase{"extra", Json{{"decorations", {{"effect", "effect:sparks"}}}}, "frame:gold",
                               "https://cdn.example/sparks.png"},
                    EffectCase{"alreadyShown", Json{{"decorations", {{"effect", "effect:sparks"}}}}, "effect:sparks",
                               ""},
                    EffectCase{"unknownArt", Json{{"decorations", {{"effect", "effect:none"}}}}, "", ""},
                    EffectCase{"noEffect", Json{{"decorations", {{"frame", "frame:gold"}}}}, "", ""},
                    EffectCase{"decorationsNotAnObject", Json{{"decorations", "effect:sparks"}}, "", ""},
                    EffectCase{"noUser", Json(), "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtraEffectTest, ThemeBannerIsAnImageForKnownArtAndNothingOtherwise) {
  const auto banner = profileThemeBanner(window.get(), Json{{"theme", "theme:sunset"}});
  ASSERT_TRUE(banner.has_value());
  EXPECT_EQ(banner->address, QStringLiteral("https://cdn.example/sunset.png"));
  // Art found through the context is an ordinary image address, so the built-in slot stays empty.
  EXPECT_FALSE(banner->builtInDecoration.has_value());
  EXPECT_FALSE(profileThemeBanner(window.get(), Json{{"theme", "theme:unknown"}}).has_value());
  EXPECT_FALSE(profileThemeBanner(window.get(), Json{{"frame", "x"}}).has_value());
  // The reference is a known one, but the user value is a bare string and not an object, so there
  // is no theme to read.
  EXPECT_FALSE(profileThemeBanner(window.get(), Json("theme:sunset")).has_value());
}

TEST(BuiltInDecorationTest, OnlyAddressesOfTheBuiltInTableAreRecognised) {
  // The built-in table is empty until the cosmetics catalogue registers its
  // decorations, so nothing is recognised, whatever its shape.
  for (const char* address : {"decor:aurora", "https://x.example/static/decor/aurora.png", "",
                              "decor:", "https://x.example/static/decor/a/b.png", "https://x.example/aurora.png"})
    EXPECT_FALSE(builtInDecorationId(QString::fromLatin1(address)).has_value()) << address;
}

class PageStackTest : public KitTest {
 protected:
  // Returns a stack with its root page already pushed, under a host that carries the phone or the
  // desktop theme. The width of 400 is what the sliding and swiping tests measure against.
  KPageStack* stack(bool phone) {
    auto* host = new QWidget(window.get());
    KivoraTheme::setFor(host, &kivoraTheme(Brightness::dark, QStringLiteral("en"), phone));
    host->resize(400, 600);
    auto* s = new KPageStack(host);
    s->resize(400, 600);
    host->show();
    s->push(new QLabel(QStringLiteral("root")));
    return s;
  }
};

TEST_F(PageStackTest, PhoneSlidesThePushedPageInFromTheRight) {
  KPageStack* s = stack(true);
  auto* page = new QLabel(QStringLiteral("second"));
  s->push(page);
  EXPECT_TRUE(s->transitioning());
  // The new page is the current one from the moment of the push, not only when the slide has
  // ended.
  EXPECT_EQ(s->current(), page);
  state.fakeClock.advance(MobilePageTransitionsBuilder::durationMs / 2);
  // At half time the page must lie strictly between the right edge at 400 and its resting place at
  // 0.
  EXPECT_GT(page->x(), 0);
  EXPECT_LT(page->x(), 400);
  state.fakeClock.advance(MobilePageTransitionsBuilder::durationMs);
  EXPECT_FALSE(s->transitioning());
  EXPECT_EQ(page->x(), 0);
  // Popping slides it back out and lands on the page below.
  EXPECT_TRUE(s->pop());
  EXPECT_TRUE(s->transitioning());
  // The clock goes past the end of the slide and `settle` handles what is still queued, so the
  // depth is read after the pop is complete.
  state.fakeClock.advance(MobilePageTransitionsBuilder::durationMs + 20);
  settle();
  EXPECT_EQ(s->depth(), 1);
  EXPECT_EQ(qobject_cast<QLabel*>(s->current())->text(), QStringLiteral("root"));
  // The last page cannot be popped; the refusal is told by the return value.
  EXPECT_FALSE(s->pop());
}

struct SwipeCase {
  const char* name;
  // Where the finger lets go, in pixels from the left. The press is at 5, so the page has moved
  // `toX - 5`.
  int toX;
  bool pops;
};

class BackSwipeTest : public PageStackTest, public testing::WithParamInterface<SwipeCase> {};

TEST_P(BackSwipeTest, PopsOnlyPastAThirdOfTheWidth) {
  KPageStack* s = stack(true);
  auto* page = new QLabel(QStringLiteral("second"));
  s->push(page);
  // Lets the push finish first, so that the page rests at 0 and its later movement comes from the
  // finger alone.
  state.fakeClock.advance(MobilePageTransitionsBuilder::durationMs + 20);
  // `childAt` returns the topmost child at that point, which here is a strip along the left edge
  // and not the page.
  QWidget* edge = s->childAt(QPoint(5, 300));
  ASSERT_NE(edge, nullptr);
  ASSERT_NE(edge, page) << "the edge strip lies over the page";
  QTest::mousePress(edge, Qt::LeftButton, Qt::NoModifier, QPoint(5, 300));
  // Built by hand so that the event says the left button is held during the move, as in a real
  // drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(GetParam().toX, 300), edge->mapToGlobal(QPointF(GetParam().toX, 300)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(edge, &move);
  // The page follows the finger.
  EXPECT_NEAR(page->x(), GetParam().toX - 5, 2);
  QTest::mouseRelease(edge, Qt::LeftButton, Qt::NoModifier, QPoint(GetParam().toX, 300));
  // After the release the page slides either out or back to 0, so the result is read only when
  // that time has passed.
  state.fakeClock.advance(MobilePageTransitionsBuilder::durationMs + 20);
  settle();
  EXPECT_EQ(s->depth(), GetParam().pops ? 1 : 2);
  if (!GetParam().pops) {
    EXPECT_EQ(s->current(), page);
    EXPECT_EQ(page->x(), 0);
  }
}

// A third of the 400 pixels is about 133. Letting go at 160 has moved the page 155, which pops it,
// while 60 has moved it only 55, so it returns.
INSTANTIATE_TEST_SUITE_P(Distances, BackSwipeTest,
                         testing::Values(SwipeCase{"far", 300, true}, SwipeCase{"pastAThird", 160, true},
                                         SwipeCase{"short", 60, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageStackTest, NoBackSwipeOnTheDesktopVariantOrWithOnePage) {
  KPageStack* phone = stack(true);
  // With only the root there is nothing to go back to, so the page itself lies at the edge with no
  // strip over it.
  EXPECT_EQ(phone->childAt(QPoint(5, 300)), phone->current());
  KPageStack* desktop = stack(false);
  desktop->push(new QLabel(QStringLiteral("second")));
  // Here there is a page to go back to, but the desktop variant has no strip either.
  EXPECT_EQ(desktop->childAt(QPoint(5, 300)), desktop->current());
}

struct InstantCase {
  const char* name;
  bool phone;
  bool motionOff;
};

class InstantPageTest : public PageStackTest, public testing::WithParamInterface<InstantCase> {};

TEST_P(InstantPageTest, ShowsThePageAtOnce) {
  // Set before the push, since the push is what would start a slide.
  KMotion::setUserReduceMotion(GetParam().motionOff);
  KPageStack* s = stack(GetParam().phone);
  auto* page = new QLabel(QStringLiteral("second"));
  s->push(page);
  // The clock is not advanced at all, so a slide, if there were one, would still be running here.
  EXPECT_FALSE(s->transitioning());
  EXPECT_EQ(page->geometry(), s->rect());
  KMotion::setUserReduceMotion(false);
}

// Either reason is enough alone: motion switched off in the phone layout, or the desktop variant
// with motion left on.
INSTANTIATE_TEST_SUITE_P(Cases, InstantPageTest,
                         testing::Values(InstantCase{"phoneWithMotionOff", true, true},
                                         InstantCase{"desktopVariant", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivora
