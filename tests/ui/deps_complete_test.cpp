// Every input the shell hands a screen is made in the real composition: a
// callback that is never set makes a button that does nothing, and a test
// that injects its own deps never notices. Each deps struct has one table
// here that names every field: set by the shell's maker; a value or an
// area (nothing to set); null on purpose with a fallback the screen has;
// or left for an owner that lands later, with the issue that fills it. The
// table must name as many fields as the struct has, so a field added
// without an entry fails here.
#include <gtest/gtest.h>

#include <cstddef>
#include <utility>

#include "platform/fake/fake_message_players.h"
#include "state/kivora_state.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/chat/tile_context.h"
#include "ui/composer/composer.h"
#include "ui/composer/composer_library.h"
#include "ui/footer/footer_deps.h"
#include "ui/shell/screen_deps.h"
#include "ui/shell_neighbours.h"
#include "ui/sidebar/sidebar_deps.h"

namespace kivora::test {
namespace {

// Converts to any field's type, so `T{AnyField{}...}` compiles exactly when
// there are as many of them as `T` has fields: one more is too many, one
// fewer leaves a reference uninitialised or is counted from above first.
struct AnyField {
  template <typename U>
  operator U&() const;
};

template <typename T, std::size_t... I>
constexpr bool bracesWith(std::index_sequence<I...>) {
  return requires { T{(void(I), AnyField{})...}; };
}

template <typename T, std::size_t N = 48>
constexpr std::size_t fieldCount() {
  if constexpr (N == 0)
    return 0;
  else if constexpr (bracesWith<T>(std::make_index_sequence<N>{}))
    return N;
  else
    return fieldCount<T, N - 1>();
}

enum class DepsKind {
  // Set by the shell's maker: must hold a value in the real composition.
  wired,
  // An area, a reference or plain data: nothing to set.
  value,
  // Null on purpose: the screen has a fallback of its own.
  fallback,
  // Filled by a later issue: must still be empty (take it off this list
  // once it is wired).
  later,
  // Set by whoever presents the screen, per opening, not by the maker.
  presenter,
};

template <typename D>
struct DepsEntry {
  const char* name;
  DepsKind kind;
  std::function<bool(const D&)> set = {};
  // The issue that fills a `later` field; why a `fallback` is null.
  const char* note = "";
};

#define KV_WIRED(D, f) \
  DepsEntry<D> { #f, DepsKind::wired, [](const D& d) { return static_cast<bool>(d.f); } }
#define KV_VALUE(D, f) \
  DepsEntry<D> {           \
    #f, DepsKind::value, [](const D& d) {                  \
      (void)d.f;       \
      return true;     \
    }                  \
  }
#define KV_FALLBACK(D, f, why) \
  DepsEntry<D> { #f, DepsKind::fallback, [](const D& d) { return static_cast<bool>(d.f); }, why }
#define KV_LATER(D, f, issue) \
  DepsEntry<D> { #f, DepsKind::later, [](const D& d) { return static_cast<bool>(d.f); }, issue }
#define KV_PRESENTER(D, f, who) \
  DepsEntry<D> { #f, DepsKind::presenter, [](const D& d) { return static_cast<bool>(d.f); }, who }

template <typename D>
void checkDepsTable(const char* what, const D& deps, const std::vector<DepsEntry<D>>& table) {
  SCOPED_TRACE(what);
  EXPECT_EQ(table.size(), fieldCount<D>()) << what << " has a field the table does not name";
  for (const DepsEntry<D>& e : table) {
    switch (e.kind) {
      case DepsKind::wired:
        EXPECT_TRUE(e.set(deps)) << what << "." << e.name << " is not set by the shell";
        break;
      case DepsKind::later:
        EXPECT_FALSE(e.set(deps)) << what << "." << e.name << " is set now: take it off the list of " << e.note;
        break;
      case DepsKind::fallback:
        EXPECT_FALSE(e.set(deps)) << what << "." << e.name << " is set now: it is no fallback any more";
        break;
      case DepsKind::presenter:
        EXPECT_FALSE(e.set(deps)) << what << "." << e.name << " belongs to " << e.note;
        break;
      case DepsKind::value:
        EXPECT_TRUE(e.set(deps));
        break;
    }
  }
}

void checkDepsTexts(const char* what, const ScreenTexts& texts) {
  EXPECT_TRUE(texts.t) << what;
  EXPECT_TRUE(texts.language) << what;
  EXPECT_TRUE(texts.follow) << what;
}

class DepsComplete : public ::testing::Test {
 protected:
  void SetUp() override {
    setMessagePlayers(players);
    h.root.setGuilds({{"Lounge", {{"general", "text"}}}});
    h.root.openGuildChannel(0, 0);
  }
  void TearDown() override { setMessagePlayers(nullptr); }

  WidgetFixture h;
  std::shared_ptr<FakeMessagePlayers> players = std::make_shared<FakeMessagePlayers>();
};

TEST(DepsCompleteCount, TheFieldCountSeesEveryKindOfField) {
  struct Area {};
  struct Three {
    Area& area;
    ScreenTexts texts;
    std::function<void()> changed;
  };
  struct Four {
    Area& area;
    ScreenTexts texts;
    std::function<void()> changed;
    std::optional<QString> added = std::nullopt;
  };
  struct Pointers {
    QObject* notifier = nullptr;
    qint64 count = 0;
    bool flag = false;
    QString text;
    std::function<QCoro::Task<void>(Channel)> start = {};
  };
  static_assert(fieldCount<Three>() == 3);
  static_assert(fieldCount<Four>() == 4, "a field added to a struct changes its count");
  static_assert(fieldCount<Pointers>() == 5);
  EXPECT_NE(fieldCount<Three>(), fieldCount<Four>());
}

TEST_F(DepsComplete, ChatDepsHasEveryCallbackSet) {
  using D = ChatDeps;
  const D deps = chatDeps(*h.root.state);
  checkDepsTexts("chatDeps", deps.texts);
  EXPECT_EQ(deps.players, players.get()) << "the composition's players reach the conversation";
  checkDepsTable<D>("chatDeps", deps,
                {KV_VALUE(D, session),
                 KV_VALUE(D, navigation),
                 KV_VALUE(D, messages),
                 KV_VALUE(D, community),
                 KV_VALUE(D, desktop),
                 KV_VALUE(D, api),
                 KV_VALUE(D, texts),
                 KV_WIRED(D, notifier),
                 KV_WIRED(D, languageRevision),
                 KV_WIRED(D, changed),
                 KV_WIRED(D, preferences),
                 KV_WIRED(D, startCall),
                 KV_WIRED(D, players),
                 KV_WIRED(D, selfDeaf),
                 KV_WIRED(D, showProfile),
                 KV_WIRED(D, personActions),
                 KV_WIRED(D, soundboardPlayers),
                 KV_WIRED(D, appVolume),
                 KV_FALLBACK(D, filePicker, "the desktop's file dialog; tests hand in their own"),
                 KV_LATER(D, photoEditor, "issue 84 (the photo editor); until then photos are reviewed and sent")});
}

TEST_F(DepsComplete, UserContextDepsHasEveryCallbackSet) {
  using D = UserContextDeps;
  const D deps = userContextDeps(*h.root.state);
  checkDepsTable<D>("userContextDeps", deps,
                {KV_VALUE(D, session), KV_VALUE(D, community), KV_VALUE(D, navigation), KV_VALUE(D, voice),
                 KV_WIRED(D, api), KV_WIRED(D, showProfile), KV_WIRED(D, openDm)});
}

TEST_F(DepsComplete, SidebarDepsHasEveryCallbackSet) {
  using D = SidebarDeps;
  StateShellNeighbours neighbours(*h.root.state);
  const D deps = sidebarDeps(*h.root.state, neighbours);
  checkDepsTexts("sidebarDeps", deps.texts);
  checkDepsTable<D>("sidebarDeps", deps,
                {KV_VALUE(D, navigation), KV_VALUE(D, community), KV_VALUE(D, messages), KV_VALUE(D, desktop),
                 KV_VALUE(D, voice), KV_VALUE(D, session), KV_VALUE(D, api), KV_WIRED(D, preferences),
                 KV_VALUE(D, texts), KV_VALUE(D, neighbours), KV_WIRED(D, unread), KV_WIRED(D, changed),
                 KV_WIRED(D, languageRevision), KV_WIRED(D, learningTarget),
                 KV_WIRED(D, learningInvitation)});
}

TEST_F(DepsComplete, FooterDepsHasEveryCallbackSet) {
  using D = FooterDeps;
  StateShellNeighbours neighbours(*h.root.state);
  const D deps = footerDeps(*h.root.state, neighbours);
  checkDepsTexts("footerDeps", deps.texts);
  checkDepsTable<D>("footerDeps", deps,
                {KV_VALUE(D, session), KV_VALUE(D, desktop), KV_VALUE(D, voice), KV_VALUE(D, navigation),
                 KV_VALUE(D, texts), KV_VALUE(D, neighbours), KV_WIRED(D, changed), KV_WIRED(D, logout),
                 KV_WIRED(D, showFullProfile), KV_WIRED(D, learningTarget)});
}

TEST_F(DepsComplete, TheComposersLibraryDepsHaveEveryCallbackSet) {
  using D = ComposerLibraryDeps;
  ChatDeps chat = chatDeps(*h.root.state);
  auto* composer = new Composer(chat, false, false, h.window.get());
  h.show(composer);
  const D deps = composer->libraryDeps();
  EXPECT_EQ(deps.players, players.get());
  // Whose playback the sounds tab's players are.
  using O = ChatAudioOwner;
  checkDepsTable<O>("libraryDeps.audioOwner", deps.audioOwner,
                {KV_WIRED(O, userId), KV_WIRED(O, accessToken), KV_WIRED(O, selfDeaf), KV_WIRED(O, notifier),
                 KV_WIRED(O, windowVisible), KV_WIRED(O, soundboardPlayers), KV_WIRED(O, appVolume)});
  checkDepsTable<D>("libraryDeps", deps,
                {KV_WIRED(D, api), KV_WIRED(D, clock), KV_WIRED(D, t),
                 KV_FALLBACK(D, filePicker, "the desktop's file dialog; tests hand in their own"),
                 KV_VALUE(D, expectedUserId), KV_VALUE(D, guildId), KV_VALUE(D, canCreate), KV_VALUE(D, standalone),
                 KV_WIRED(D, isCurrent),
                 KV_PRESENTER(D, onSelected, "showComposerLibrary, which closes its panel with the choice"),
                 KV_WIRED(D, players), KV_VALUE(D, audioOwner), KV_VALUE(D, sources)});
}

}  // namespace
}  // namespace kivora::test
