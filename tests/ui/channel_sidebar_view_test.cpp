// The channel sidebar on the real widgets over a state whose service
// answers locally: the rows in their order with what each shows at its
// end, folded categories across servers, restarts and accounts, the narrow
// forms below a window width of 900, rows updated in place (an unread
// change keeps the list and shows on rows built later), labels shaped once
// per width and content, and only the rows near the view built.
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

#include "sidebar_scene.h"
#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "state/voice/voice_area.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/layout/layout_controls.h"
#include "ui/sidebar/channel_sidebar.h"
#include "ui/kit/avatar.h"
#include "ui/kit/avatar_rules.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/user_avatar.h"
#include "ui/sidebar/server_menu.h"
#include "ui/sidebar/sidebar_metrics.h"
#include "ui/sidebar/sidebar_rows.h"

namespace kivora::test {
namespace sidebar_view {
namespace {

// A null parent leaves parent_id out altogether, so a top-level channel has no such field instead
// of a null one. The guild_id is fixed at "g" whatever server the channel is put in.
Json channel(const char* id, const char* type, const char* name, Json parent = nullptr) {
  Json c = {{"id", id}, {"guild_id", "g"}, {"type", type}, {"name", name}};
  if (!parent.is_null()) c["parent_id"] = parent;
  return c;
}

// The fields in extra are written last, so one named id, name or channels would replace the value
// set here. The tests use it for owner_id and verified_official.
Json guild(const char* id, Json channels, Json extra = Json::object()) {
  Json g = {{"id", id}, {"name", std::string("Server ") + id}, {"channels", std::move(channels)}};
  for (auto it = extra.begin(); it != extra.end(); ++it) g[it.key()] = it.value();
  return g;
}

// The server of the ordering rule: a, C, v (in C), b (parent names no
// category), c (in C).
Json orderScene() {
  // The array order is a, C, v, b, c on purpose: it differs from the expected order a, b, C, v, c.
  // The channel b stands after the category and names a parent that is not there, so it has to
  // move up to the channels without a category.
  return Json::array({channel("a", "text", "a"), channel("C", "category", "Cat"), channel("v", "voice", "v", "C"),
                      channel("b", "text", "b", "nowhere"), channel("c", "text", "c", "C")});
}

// The tests go through these helpers in one order: the servers are set, one is opened, the window
// gets its width if the test needs a special one, and the sidebar is made last, so its first build
// already sees all of it.
class SidebarView : public SidebarScene {
 protected:
  // Takes the complete list of servers, not an addition to it. The list is a copy, so each Json
  // can be moved into its Guild, and the events are worked off before the return so that a sidebar
  // already on screen has caught up.
  void setGuilds(std::vector<Json> guilds) {
    QList<Guild> list;
    for (Json& g : guilds) list << Guild(std::move(g));
    h->state->community().setGuilds(list);
    settleWidgets();
  }
  void open(int guildIndex, int channelIndex = 0) {
    h->openGuildChannel(guildIndex, channelIndex);
    settleWidgets();
  }
  // The window is the parent and deletes the sidebar, unless a test deletes it first. Geometry,
  // show and settling come before the return because only rows near the view get widgets: without
  // a real height, the row lookups in the tests would have nothing to rest on.
  ChannelSidebar* make() {
    auto* s = new ChannelSidebar(sidebarDeps(*h->state, neighbours), false, window.get());
    s->setGeometry(0, 0, 248, window->height());
    window->show();
    s->show();
    settleWidgets();
    return s;
  }
  // Keeps the order of rowKeys and drops the other kinds, such as the "page:" rows, so a test can
  // compare the channel part of the list exactly.
  QStringList channelKeys(const ChannelSidebar* s) const {
    QStringList out;
    for (const QString& k : s->rowKeys())
      if (k.startsWith(QLatin1String("channel:")) || k.startsWith(QLatin1String("category:")) ||
          k.startsWith(QLatin1String("roster:")))
        out << k;
    return out;
  }
};

TEST_F(SidebarView, ChannelSidebarListsChannelsOutsideCategoriesFirstThenEachCategoryWithItsOwn) {
  setGuilds({guild("g", orderScene())});
  open(0);
  ChannelSidebar* s = make();
  // The labels cover channels only, so "Cat" is not among them. The keys on the next line are what
  // pins the place of the category row between b and v.
  EXPECT_EQ(s->channelLabels(), (QStringList{"a", "b", "v", "c"}));
  EXPECT_EQ(channelKeys(s), (QStringList{"channel:a", "channel:b", "category:C", "channel:v", "channel:c"}));
  // A voice channel with people in it has its roster right after it.
  h->state->voice().storeVoiceStates(
      QStringLiteral("v"),
      {Json{{"user_id", "7"}, {"channel_id", "v"}, {"user", {{"id", "7"}, {"username", "seven"}}}}});
  // The refresh is called directly, so what follows checks where the roster is put, not which
  // signal brings the sidebar to put it there.
  settleWidgets();
  s->refresh();
  EXPECT_EQ(channelKeys(s),
            (QStringList{"channel:a", "channel:b", "category:C", "channel:v", "roster:v", "channel:c"}));
}

// The fold is followed through three steps: a click in one server, a visit to another and back,
// and a new sidebar under a second account. Each step reads the labels again, since a folded
// category keeps its own row and loses only its channels.
TEST_F(SidebarView, ChannelSidebarCollapseHidesTheCategorysChannelsAndOutlivesRestartAndAccount) {
  setGuilds({guild("g", orderScene()),
             guild("h", Json::array({channel("D", "category", "Dee"), channel("d", "text", "d", "D")}))});
  open(0);
  ChannelSidebar* s = make();
  ASSERT_NE(s->categoryRow(QStringLiteral("C")), nullptr);
  // The lookup by id gives an outer widget, and the clickable category row is a child of it. That
  // is why the lookup is checked for null before findChild is called on it.
  auto* row = s->categoryRow(QStringLiteral("C"))->findChild<SidebarCategoryRow*>();
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(row->collapsed());
  QTest::mouseClick(row, Qt::LeftButton);
  settleWidgets();
  EXPECT_EQ(s->channelLabels(), (QStringList{"a", "b"}));
  // The key holds the server id and the value lists the ids of the folded categories. No account
  // is part of the key, which is what lets the fold show again under account 2 below.
  EXPECT_EQ(h->prefs().getStringList(QStringLiteral("collapsed:g")), std::optional<QStringList>(QStringList{"C"}));
  // The row is looked up again instead of reusing the pointer from before the click, because the
  // fold changed the list and nothing here promises that the old widget stayed.
  ASSERT_NE(s->categoryRow(QStringLiteral("C")), nullptr);
  EXPECT_TRUE(s->categoryRow(QStringLiteral("C"))->findChild<SidebarCategoryRow*>()->collapsed());

  // Another server has its own; coming back restores the first one's.
  open(1);
  // The category D of the second server starts unfolded, so the fold of C has not leaked into it.
  EXPECT_EQ(s->channelLabels(), (QStringList{"d"}));
  open(0);
  EXPECT_EQ(s->channelLabels(), (QStringList{"a", "b"}));

  // A sidebar made later (a restart), under another account, reads the
  // same device store.
  delete s;
  h->signIn(QStringLiteral("2"));
  setGuilds({guild("g", orderScene())});
  open(0);
  ChannelSidebar* again = make();
  EXPECT_EQ(again->channelLabels(), (QStringList{"a", "b"}));
  // No settling follows, so the toggle has to change the labels before it returns.
  again->toggleCategory(QStringLiteral("C"));
  EXPECT_EQ(again->channelLabels(), (QStringList{"a", "b", "v", "c"}));
  // Unfolding the last category stores an empty list. An optional holding an empty list is not
  // equal to an empty optional, so removing the key instead would fail here.
  EXPECT_EQ(h->prefs().getStringList(QStringLiteral("collapsed:g")), std::optional<QStringList>(QStringList{}));
}

// One case of the table below. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores.
struct EndRow {
  const char* name;
  // The id must be "x", because the test stores the voice states and looks the row up under that
  // id.
  Json channel;
  // How many people are put into the voice channel; 0 stores no voice state at all.
  int people;
  // Picks the window width: 899 for the narrow form, 900 for the desktop one.
  bool narrow;
  ChannelTrailing end;
  const char* text;
  // Checked apart from end: that one is what the row's look says, this one is whether a
  // MobileBadge widget really sits at the row's end.
  bool phoneBadge;
};

class SidebarEnds : public SidebarView, public testing::WithParamInterface<EndRow> {};

TEST_P(SidebarEnds, ChannelSidebarRowEnd) {
  const EndRow& r = GetParam();
  // The channel t comes first so that open(0) lands on it, and x is tested as a row that is not
  // the open channel.
  setGuilds({guild("g", Json::array({channel("t", "text", "top"), r.channel}))});
  std::vector<Json> states;
  states.reserve(r.people);
  // Three people become the users 10, 11 and 12, named p0, p1 and p2. The row's end depends only
  // on how many there are.
  for (int i = 0; i < r.people; ++i)
    states.push_back(Json{{"user_id", std::to_string(10 + i)},
                          {"channel_id", "x"},
                          {"user", {{"id", std::to_string(10 + i)}, {"username", "p" + std::to_string(i)}}}});
  if (r.people) h->state->voice().storeVoiceStates(QStringLiteral("x"), states);
  open(0);
  // The two widths lie on either side of the limit of 900. The resize comes before make(), so the
  // sidebar is built in the form under test and does not have to switch to it.
  window->resize(r.narrow ? 899 : 900, 800);
  ChannelSidebar* s = make();
  ASSERT_EQ(s->narrow(), r.narrow);
  SidebarNavRow* row = s->channelRow(QStringLiteral("x"));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->look().end, r.end);
  EXPECT_EQ(row->look().endText, QString::fromUtf8(r.text));
  EXPECT_EQ(qobject_cast<MobileBadge*>(row->trailing()) != nullptr, r.phoneBadge);
}

// With three people, a limit of 10 reads "3/10", while a limit of 0 and a missing limit both read
// "3". Four mentions give the pill whether or not the channel is marked unread. In the narrow form
// the badge is a widget, so the end text is empty, and a channel that is only unread shows nothing
// at its end.
INSTANTIATE_TEST_SUITE_P(
    Table, SidebarEnds,
    testing::Values(EndRow{"VoiceWithALimit",
                           {{"id", "x"}, {"type", "voice"}, {"name", "v"}, {"user_limit", 10}},
                           3,
                           false,
                           ChannelTrailing::occupancy,
                           "3/10",
                           false},
                    EndRow{"VoiceWithLimitZero",
                           {{"id", "x"}, {"type", "voice"}, {"name", "v"}, {"user_limit", 0}},
                           3,
                           false,
                           ChannelTrailing::occupancy,
                           "3",
                           false},
                    EndRow{"VoiceWithoutLimit",
                           {{"id", "x"}, {"type", "stage"}, {"name", "v"}},
                           3,
                           false,
                           ChannelTrailing::occupancy,
                           "3",
                           false},
                    EndRow{"NarrowVoiceWithMentions",
                           {{"id", "x"}, {"type", "voice"}, {"name", "v"}, {"mention_count", 2}},
                           3,
                           true,
                           ChannelTrailing::phoneBadge,
                           "",
                           true},
                    EndRow{"MentionsReadOrNot",
                           {{"id", "x"}, {"type", "text"}, {"name", "t"}, {"mention_count", 4}},
                           0,
                           false,
                           ChannelTrailing::mentionPill,
                           "4",
                           false},
                    EndRow{"MentionsUnread",
                           {{"id", "x"}, {"type", "text"}, {"name", "t"}, {"mention_count", 4}, {"unread", true}},
                           0,
                           false,
                           ChannelTrailing::mentionPill,
                           "4",
                           false},
                    EndRow{"UnreadDotOnDesktop",
                           {{"id", "x"}, {"type", "text"}, {"name", "t"}, {"unread", true}},
                           0,
                           false,
                           ChannelTrailing::unreadDot,
                           "",
                           false},
                    EndRow{"UnreadNothingNarrow",
                           {{"id", "x"}, {"type", "text"}, {"name", "t"}, {"unread", true}},
                           0,
                           true,
                           ChannelTrailing::none,
                           "",
                           false}),
    [](const testing::TestParamInfo<EndRow>& info) { return std::string(info.param.name); });

TEST_F(SidebarView, ChannelSidebarNarrowVoiceTapPreviewsAndDesktopSelects) {
  setGuilds({guild("g", Json::array({channel("t", "text", "top"), channel("v", "voice", "room")}))});
  open(0);
  window->resize(899, 800);
  ChannelSidebar* s = make();
  ASSERT_TRUE(s->narrow());
  ASSERT_NE(s->channelRow(QStringLiteral("v")), nullptr);
  s->channelRow(QStringLiteral("v"))->activate();
  settleWidgets();
  // The tap went to the preview alone: the neighbour recorded one call, and the open channel is
  // still t.
  EXPECT_EQ(neighbours.calls, (QStringList{"voicePreview:v"}));
  EXPECT_EQ(h->state->navigation().channelId(), QStringLiteral("t"));

  // Only the window changes here. The sidebar keeps the geometry make() gave it, 248 pixels wide,
  // so a form chosen by the sidebar's own width would stay as it was.
  window->resize(900, 800);
  settleWidgets();
  ASSERT_FALSE(s->narrow()) << "the window's width decides, not the theme";
  // The row is looked up again, since the change of form may have replaced the widget used above.
  s->channelRow(QStringLiteral("v"))->activate();
  settleWidgets();
  // Still the one call from the narrow tap: the desktop press selects the channel without a
  // preview.
  EXPECT_EQ(neighbours.calls.size(), 1);
  EXPECT_EQ(h->state->navigation().channelId(), QStringLiteral("v"));
}

// No server is opened, so the sidebar lists the home pages. The two forms share the first four and
// differ in the last, where missions gives way to inbox. The resize happens on a live sidebar, so
// this also covers the switch between them.
TEST_F(SidebarView, ChannelSidebarHomePagesDifferBetweenDesktopAndNarrow) {
  ChannelSidebar* s = make();
  QStringList pages;
  // Cutting five characters takes off the prefix "page:" and leaves the bare page name.
  for (const QString& k : s->rowKeys())
    if (k.startsWith(QLatin1String("page:"))) pages << k.mid(5);
  EXPECT_EQ(pages, (QStringList{"home", "friends", "learn", "store", "missions"}));
  ASSERT_NE(s->pageRow(QStringLiteral("friends")), nullptr);
  EXPECT_EQ(s->pageRow(QStringLiteral("friends"))->trailing(), nullptr) << "no badge at no requests";
  window->resize(899, 800);
  settleWidgets();
  pages.clear();
  for (const QString& k : s->rowKeys())
    if (k.startsWith(QLatin1String("page:"))) pages << k.mid(5);
  EXPECT_EQ(pages, (QStringList{"home", "friends", "learn", "store", "inbox"}));
}

TEST_F(SidebarView, ChannelSidebarConversationWithoutANameIsTitledLoading) {
  h->state->community().setDms({Json{{"id", "d1"}, {"type", "group_dm"}, {"name", ""}}});
  ChannelSidebar* s = make();
  // The cast also checks that the conversation got the row type that has a title and a subtitle.
  auto* row = qobject_cast<SidebarDmRow*>(s->dmRow(QStringLiteral("d1")));
  ASSERT_NE(row, nullptr);
  // Compared with the state's own translation, so the test does not depend on the language in use.
  EXPECT_EQ(row->title(), h->state->t(QStringLiteral("loading")));
  EXPECT_TRUE(row->subtitle().isEmpty()) << "a group has no subtitle";
}

TEST_F(SidebarView, ChannelSidebarUpdatesRowsInPlaceWhenOnlyTheirMarksChange) {
  setGuilds({guild("g", Json::array({channel("t", "text", "top"), channel("u", "text", "other")}))});
  open(0);
  ChannelSidebar* s = make();
  SidebarNavRow* before = s->channelRow(QStringLiteral("u"));
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->look().end, ChannelTrailing::none);
  // The edit comes before the step of the signal, so whatever the step sets off reads the new
  // marks.
  h->state->community().editChannel(Json("u"), [](Json& c) {
    c["unread"] = true;
    c["mention_count"] = 3;
    return true;
  });
  h->state->unreadSignal()->step();
  settleWidgets();
  // Comparing pointers shows that the row was neither rebuilt nor replaced. The checks after it
  // read through the old pointer and count on this.
  EXPECT_EQ(s->channelRow(QStringLiteral("u")), before) << "the same widget, updated";
  EXPECT_EQ(before->look().end, ChannelTrailing::mentionPill);
  EXPECT_EQ(before->look().endText, QStringLiteral("3"));
  EXPECT_TRUE(before->look().unread);
}

// Two channels get marks, one with a widget and one too far down to have one. The number of list
// builds must stay the same through marks and a rename, and grow only when a channel is added.
TEST_F(SidebarView, ChannelSidebarUnreadChangesKeepTheRowsAndShowOnRowsBuiltLater) {
  Json channels = Json::array();
  for (int i = 0; i < 300; ++i) {
    // The string has to outlive the call, since both pointers passed on come from it; the Json
    // makes its own copy.
    const std::string id = "c" + std::to_string(i);
    channels.push_back(channel(id.c_str(), "text", id.c_str()));
  }
  setGuilds({guild("g", channels)});
  open(0);
  ChannelSidebar* s = make();
  const int builds = s->builds();
  SidebarNavRow* near = s->channelRow(QStringLiteral("c1"));
  ASSERT_NE(near, nullptr);
  // At about 32 pixels a row, c290 starts some 9,280 pixels down, so it has no widget yet.
  ASSERT_EQ(s->channelRow(QStringLiteral("c290")), nullptr) << "far below the view";
  const auto mark = [&](const char* id, int mentions) {
    h->state->community().editChannel(Json(id), [mentions](Json& c) {
      c["unread"] = true;
      c["mention_count"] = mentions;
      return true;
    });
  };
  mark("c1", 2);
  // No widget can take this change. It has to be found again when the row is built after the
  // scroll.
  mark("c290", 5);
  h->state->unreadSignal()->step();
  settleWidgets();
  EXPECT_EQ(s->builds(), builds) << "no key changed: the list keeps its rows";
  EXPECT_EQ(s->channelRow(QStringLiteral("c1")), near) << "the same widget, updated";
  EXPECT_TRUE(near->look().unread);
  EXPECT_EQ(near->look().end, ChannelTrailing::mentionPill);
  EXPECT_EQ(near->look().endText, QStringLiteral("2"));

  // From here on the pointer near must not be read as the row of c1: its row is dropped, and a
  // widget scrolled out may come to serve another channel.
  s->rows()->ensureRowVisible(QStringLiteral("channel:c290"));
  settleWidgets();
  SidebarNavRow* far = s->channelRow(QStringLiteral("c290"));
  ASSERT_NE(far, nullptr);
  EXPECT_TRUE(far->look().unread) << "built after the change, it shows it";
  EXPECT_EQ(far->look().endText, QStringLiteral("5"));
  EXPECT_EQ(s->channelRow(QStringLiteral("c1")), nullptr) << "rows far above are dropped";

  // A name is part of a row's look, not of its key, which stays "channel:c290". So the widget and
  // the number of builds must both stay the same.
  h->state->community().editChannel(Json("c290"), [](Json& c) {
    c["name"] = "renamed";
    return true;
  });
  h->state->unreadSignal()->step();
  settleWidgets();
  EXPECT_EQ(s->channelRow(QStringLiteral("c290")), far);
  EXPECT_EQ(far->look().label, QStringLiteral("renamed"));
  EXPECT_TRUE(s->channelLabels().contains(QStringLiteral("renamed")));
  EXPECT_EQ(s->builds(), builds);

  // The local array was never edited, so this list brings back the old name of c290 and drops its
  // marks. That is why only keys and widgets are checked after it, not looks.
  channels.push_back(channel("added", "text", "added"));
  setGuilds({guild("g", channels)});
  EXPECT_GT(s->builds(), builds) << "a new channel is a new key";
  EXPECT_EQ(s->rowKeys().last(), QStringLiteral("channel:added"));
  EXPECT_EQ(s->channelRow(QStringLiteral("c290")), far) << "the rows that stay keep their widgets";
}

// The count of layouts is compared with earlier readings of itself, so the test does not depend on
// how many layouts the first showing took.
TEST_F(SidebarView, ChannelSidebarRowShapesItsLabelOncePerWidthAndContent) {
  setGuilds({guild("g", Json::array({channel("t", "text", "top"), channel("u", "text", "short")}))});
  open(0);
  ChannelSidebar* s = make();
  SidebarNavRow* row = s->channelRow(QStringLiteral("u"));
  ASSERT_NE(row, nullptr);
  const int shaped = row->labelLayouts();
  const int shortHeight = row->height();
  // Three things that must not shape the label again: a paint of the row, a paint of the whole
  // list, and a signal step that brings no change.
  row->repaint();
  s->rows()->viewport()->repaint();
  h->state->unreadSignal()->step();
  settleWidgets();
  s->rows()->viewport()->repaint();
  EXPECT_EQ(row->labelLayouts(), shaped) << "paints and unchanged updates reuse the layout";

  h->state->community().editChannel(Json("u"), [](Json& c) {
    c["name"] = "a channel name long enough to take a second line in the sidebar";
    return true;
  });
  h->state->unreadSignal()->step();
  settleWidgets();
  EXPECT_GT(row->labelLayouts(), shaped) << "a new label is shaped again";
  EXPECT_GT(row->height(), shortHeight) << "and the row takes the height of its lines";
  const int renamed = row->labelLayouts();
  // The text stays the same and only the width grows, from 248 to 320, so a layout kept by content
  // alone would be caught here.
  s->setGeometry(0, 0, 320, window->height());
  settleWidgets();
  EXPECT_GT(row->labelLayouts(), renamed) << "a new width lays it out again";
}

TEST_F(SidebarView, ChannelSidebarBuildsOnlyTheRowsNearTheView) {
  Json channels = Json::array();
  for (int i = 0; i < 500; ++i) {
    const std::string id = "c" + std::to_string(i);
    channels.push_back(channel(id.c_str(), "text", id.c_str()));
  }
  setGuilds({guild("g", channels)});
  open(0);
  ChannelSidebar* s = make();
  LazyRows* rows = s->rows();
  // A viewport 800 pixels high would give 800 / 32 + 1 = 26 rows, and so an upper limit of 3 * 26
  // + 8 = 86 out of 500. The lower limit of 13 keeps the test from passing on a list that builds
  // next to nothing.
  const int inView = rows->viewport()->height() / 32 + 1;
  EXPECT_GT(rows->builtRows(), inView / 2);
  EXPECT_LE(rows->builtRows(), 3 * inView + 8) << "the rows in view and one screen above and below";
  // At the top there are no rows above the view. In the middle there are rows on both sides, so
  // this is where the limit is really put to use.
  rows->verticalScrollBar()->setValue(rows->verticalScrollBar()->maximum() / 2);
  settleWidgets();
  EXPECT_LE(rows->builtRows(), 3 * inView + 8);
  EXPECT_EQ(s->rows()->rowWidget(QStringLiteral("channel:c0")), nullptr) << "rows far above are dropped";
}

TEST_F(SidebarView, ChannelSidebarRowsScrolledOutServeTheRowsComingInAsTheirOwn) {
  // Every tenth a voice channel with seven people: its roster has a fold.
  Json channels = Json::array();
  // The channels c9, c19 and so on up to c299 are voice channels, 30 in all; the other 270 are
  // text channels.
  for (int i = 0; i < 300; ++i) {
    const std::string id = "c" + std::to_string(i);
    channels.push_back(channel(id.c_str(), i % 10 == 9 ? "voice" : "text", id.c_str()));
  }
  setGuilds({guild("g", channels)});
  for (int i = 9; i < 300; i += 10) {
    const std::string id = "c" + std::to_string(i);
    std::vector<Json> states;
    for (int p = 0; p < 7; ++p) {
      // The user id carries the channel id, as in "c9-u0", so the names a roster shows tell which
      // channel they belong to.
      const std::string user = id + "-u" + std::to_string(p);
      states.push_back(Json{{"user_id", user}, {"channel_id", id}, {"user", {{"id", user}, {"username", user}}}});
    }
    h->state->voice().storeVoiceStates(QString::fromStdString(id), states);
  }
  settleWidgets();
  open(0);
  ChannelSidebar* s = make();
  // Remembers the widgets of the first view so that a later one can be recognised as reused.
  // Opening each roster leaves a trace on it that must be gone once it serves another channel.
  QSet<QWidget*> before;
  for (const QString& key : s->rowKeys())
    if (QWidget* w = s->rows()->rowWidget(key)) {
      before.insert(w);
      if (auto* roster = qobject_cast<VoiceRoster*>(w)) roster->setExpanded(true);
    }
  ASSERT_NE(s->rosterRow(QStringLiteral("c9")), nullptr);

  s->rows()->ensureRowVisible(QStringLiteral("channel:c250"));
  settleWidgets();
  ASSERT_EQ(s->rows()->rowWidget(QStringLiteral("channel:c9")), nullptr) << "the first rows went out of reach";
  // The first rows of each kind to come near take the widgets that went.
  QString channelId;
  QString rosterId;
  // The keys come in list order, so this finds the topmost built channel and the topmost built
  // roster. The cuts of 8 and 7 characters take off "channel:" and "roster:".
  for (const QString& key : s->rowKeys()) {
    if (!s->rows()->rowWidget(key)) continue;
    if (channelId.isEmpty() && key.startsWith(QLatin1String("channel:"))) channelId = key.mid(8);
    if (rosterId.isEmpty() && key.startsWith(QLatin1String("roster:"))) rosterId = key.mid(7);
  }
  ASSERT_FALSE(channelId.isEmpty());
  ASSERT_FALSE(rosterId.isEmpty());
  QWidget* region = s->rows()->rowWidget(QStringLiteral("channel:") + channelId);
  EXPECT_TRUE(before.contains(region)) << "taken from a row scrolled out, not built";
  // A reused widget has to take on the new key as its object name, or a lookup by name would still
  // find the old channel.
  EXPECT_EQ(region->objectName(), QStringLiteral("channel:") + channelId);
  SidebarNavRow* row = s->channelRow(channelId);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->look().label, channelId);
  // An id such as "c249" gives 249, whose last digit is 9, so it is a voice channel. A text row
  // may take over a widget that served a voice channel, and the property has to follow.
  const bool voice = channelId.mid(1).toInt() % 10 == 9;
  EXPECT_EQ(row->property("voiceChannel").toBool(), voice);

  auto* roster = qobject_cast<VoiceRoster*>(s->rosterRow(rosterId));
  ASSERT_NE(roster, nullptr);
  EXPECT_TRUE(before.contains(roster));
  EXPECT_FALSE(roster->expanded()) << "folded, as a roster built for it would be";
  QStringList people;
  // Seven people are in the channel and a folded roster shows the first five, u0 to u4. Seven
  // names would mean that the fold opened above was carried over.
  for (int p = 0; p < 5; ++p) people << rosterId + QStringLiteral("-u") + QString::number(p);
  EXPECT_EQ(roster->shownNames(), people);

  // An action still bound to the channel the widget served before would open that one instead.
  row->activate();
  settleWidgets();
  EXPECT_EQ(h->state->navigation().channelId(), channelId) << "the row opens its own channel";
}

// Tests the roster alone, without a sidebar, on three people: one with neither picture nor frame,
// one with a picture and one with only a frame. The first is painted straight onto the roster and
// has no view of its own.
TEST_F(SidebarView, VoiceRosterPaintsInitialsAndKeepsAvatarViewsForPictures) {
  const auto state = [](const char* id, Json user) {
    return Json{{"user_id", id}, {"channel_id", "v"}, {"user", std::move(user)}};
  };
  auto* roster = new VoiceRoster(
      voiceRosterEntries({state("1", {{"id", "1"}, {"username", "plain"}}),
                          state("2", {{"id", "2"}, {"username", "pictured"}, {"avatar_url", "http://127.0.0.1/a.png"}}),
                          state("3", {{"id", "3"}, {"username", "framed"}, {"decorations", {{"frame", "f1"}}}})}),
      [](const QString& key) { return key; }, {}, window.get());
  roster->setGeometry(0, 0, 230, roster->sizeHint().height());
  window->show();
  roster->show();
  settleWidgets();
  const QList<UserAvatar*> views = roster->findChildren<UserAvatar*>();
  ASSERT_EQ(views.size(), 2) << "the picture and the frame keep their views";
  // The names are sorted because the order in which the child views are found is not what is
  // tested.
  QStringList shown;
  for (const UserAvatar* v : views) shown << v->avatar()->accessibleName();
  shown.sort();
  EXPECT_EQ(shown, (QStringList{"framed", "pictured"}));
  EXPECT_EQ(roster->accessibleName(), QStringLiteral("plain, pictured, framed"))
      << "a painted disc's person is still named to a screen reader";
  const KVoiceRosterMetrics& m = kVoiceRosterMetrics;
  const QImage shot = roster->grab().toImage();
  // The first entry starts at the top of the roster, so the disc's top is half of what the entry
  // height leaves over, plus one pixel. The probe point sits in the middle across and 15 percent
  // of the disc's size down from there.
  const int y = (m.entryHeight - int(m.avatar)) / 2 + 1;
  // Inside the disc, above the letters.
  const QPoint onDisc(m.indent + 1 + int(m.avatar) / 2, y + int(m.avatar * 0.15));
  EXPECT_EQ(shot.pixelColor(onDisc).rgb(), avatarInitialsColor(0).rgb())
      << "the first one's disc, painted where its view would be";
  // Entries lie one below the other, so a view starting above the height of one entry would cover
  // the painted disc.
  for (const UserAvatar* v : views) EXPECT_GE(v->geometry().top(), m.entryHeight) << "below the painted one";
}

TEST_F(SidebarView, ChannelSidebarChannelMovedByAnEditIsLaidOutAgain) {
  setGuilds({guild("g", orderScene())});
  open(0);
  ChannelSidebar* s = make();
  ASSERT_EQ(channelKeys(s), (QStringList{"channel:a", "channel:b", "category:C", "channel:v", "channel:c"}));
  // The channel a comes before v in the server's array, so inside the category it must stand
  // before v too, not at the end.
  h->state->community().editChannel(Json("a"), [](Json& c) {
    c["parent_id"] = "C";
    return true;
  });
  h->state->community().editChannel(Json("b"), [](Json& c) {
    c["name"] = "bee";
    return true;
  });
  // One step carries both edits, so a pass that lays the rows out anew must also bring the new
  // name of b.
  h->state->unreadSignal()->step();
  settleWidgets();
  EXPECT_EQ(channelKeys(s), (QStringList{"channel:b", "category:C", "channel:a", "channel:v", "channel:c"}))
      << "a new parent is a new place, not a new look";
  EXPECT_EQ(s->channelLabels(), (QStringList{"bee", "a", "v", "c"}));
  ASSERT_NE(s->channelRow(QStringLiteral("b")), nullptr);
  EXPECT_EQ(s->channelRow(QStringLiteral("b"))->look().label, QStringLiteral("bee"));
}

TEST_F(SidebarView, ChannelSidebarDoubleClickOnAVoiceChannelJoinsIt) {
  // The owner may join.
  setGuilds(
      {guild("g", Json::array({channel("t", "text", "top"), channel("v", "voice", "room")}), Json{{"owner_id", "1"}})});
  open(0);
  ChannelSidebar* s = make();
  SidebarNavRow* row = s->channelRow(QStringLiteral("v"));
  ASSERT_NE(row, nullptr);
  QTest::mouseDClick(row, Qt::LeftButton);
  // The join goes out as a request some time after the click, so the test waits up to 5 seconds
  // for it and prints the requests that did arrive if it fails.
  ASSERT_TRUE(waitUntil([&] { return rest.count("POST", QStringLiteral("/voice/join")) > 0; }, 5000))
      << rest.requests().join(QLatin1Char('\n')).toStdString();
}

TEST_F(SidebarView, ChannelSidebarHeaderShowsTheServerAndOpensItsDropDown) {
  setGuilds({guild("g", orderScene(), Json{{"verified_official", true}})});
  open(0);
  ChannelSidebar* s = make();
  ServerHeaderButton* header = s->header();
  ASSERT_NE(header, nullptr);
  EXPECT_FALSE(header->open());
  // The menu counts as open from here until it is dismissed, and the chevron must follow both
  // ways: up while open, down after. The active menu host is checked for null before it is
  // searched.
  header->showMenu();
  settleWidgets();
  EXPECT_TRUE(header->open());
  EXPECT_EQ(header->chevron()->icon(), lineIcon(KLineGlyph::chevronUp));
  ASSERT_NE(KMenuHost::active(), nullptr);
  EXPECT_NE(KMenuHost::active()->findChild<QWidget*>(QStringLiteral("server-dropdown")), nullptr);
  KMenuHost::active()->dismiss();
  settleWidgets();
  EXPECT_FALSE(header->open());
  EXPECT_EQ(header->chevron()->icon(), lineIcon(KLineGlyph::chevronDown));
}

}  // namespace
}  // namespace sidebar_view
}  // namespace kivora::test
