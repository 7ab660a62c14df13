// The profile card of another person offline: what it shows of the given
// user object, the private note kept per signed-in account, and the rules
// for laying a profile reply over the given user.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "state/session/session_area.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_text_controller.h"
#include "ui/people/user_profile_card.h"
#include "ui/shell/screen_deps.h"

namespace kivora::test {
namespace {

// Each test starts signed in as account "1", the id the note keys below expect. Cards are children
// of the fixture's window, so one still open when a test ends goes with the window.
class ProfileCard : public testing::Test {
 protected:
  // Preferences are switched on before a card is built, because the tests read notes back through
  // h.root.prefs().
  ProfileCard() { h.root.usePreferences(); }
  UserProfileCard* open(Json user) {
    auto* card =
        new UserProfileCard(profileCardDeps(*h.root.state), User(std::move(user)), std::nullopt, h.window.get());
    h.show(card);
    return card;
  }
  // A missing label and a hidden one both give a null string, so a comparison with real text fails
  // in either case. Visibility is taken relative to `root`, which leaves the state of the window
  // out of it.
  QString shown(QWidget* root, const char* name) const {
    auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
    return label && label->isVisibleTo(root) ? label->text() : QString();
  }
  // Types as a person would, through the field's input widget. The ASSERT only leaves this helper:
  // when no field is found the calling test runs on and fails at its next expectation.
  void typeNote(UserProfileCard* card, const QString& text) {
    KField* field = nullptr;
    // Only the start of the object name is matched. The loop has no break, so the last visible
    // match wins.
    for (KField* f : card->findChildren<KField*>())
      if (f->objectName().startsWith(QLatin1String("profile-note-")) && f->isVisibleTo(card)) field = f;
    ASSERT_NE(field, nullptr);
    QWidget* input = field->input();
    QTest::mouseClick(input, Qt::LeftButton);
    QTest::keyClicks(input, text);
  }

  WidgetFixture h{{.state = {.signedIn = true, .texts = true}}};
};

TEST_F(ProfileCard, TheNoteIsKeptPerSignedInAccount) {
  UserProfileCard* card = open(Json{{"id", "5"}, {"username", "sofia"}});
  typeNote(card, QStringLiteral("met at the fair"));
  // The note is read back right after the last key, with no save step and no waiting in between.
  EXPECT_EQ(h.root.prefs().getString(profileNoteKey(QStringLiteral("1"), QStringLiteral("5"))),
            std::optional<QString>(QStringLiteral("met at the fair")));
  // The card goes before the account changes, so the next one is built entirely under account "2".
  delete card;

  h.root.signInLocally(QStringLiteral("2"), Json{{"username", "other"}}, QStringLiteral("family-b"));
  UserProfileCard* other = open(Json{{"id", "5"}, {"username", "sofia"}});
  EXPECT_TRUE(other->note()->text().isEmpty()) << "another account sees its own note";
  typeNote(other, QStringLiteral("x"));
  EXPECT_EQ(h.root.prefs().getString(profileNoteKey(QStringLiteral("2"), QStringLiteral("5"))),
            std::optional<QString>(QStringLiteral("x")));
  // Both accounts wrote about the same person "5"; only the account part of the key keeps the two
  // notes apart.
  EXPECT_EQ(h.root.prefs().getString(profileNoteKey(QStringLiteral("1"), QStringLiteral("5"))),
            std::optional<QString>(QStringLiteral("met at the fair")));
  delete other;

  h.root.signInLocally(QStringLiteral("1"), Json{{"username", "me"}}, QStringLiteral("family-a"));
  UserProfileCard* again = open(Json{{"id", "5"}, {"username", "sofia"}});
  EXPECT_EQ(again->note()->text(), QStringLiteral("met at the fair"));
}

// The card stays open across the switch, so it belongs to account "1" while "2" is signed in. The
// late text must reach neither key: not the new account's, and not the old one's either.
TEST_F(ProfileCard, ANoteTypedUnderOneAccountIsNotWrittenAfterASwitch) {
  UserProfileCard* card = open(Json{{"id", "5"}, {"username", "sofia"}});
  h.root.signInLocally(QStringLiteral("2"), Json{{"username", "other"}}, QStringLiteral("family-b"));
  card->note()->setText(QStringLiteral("typed late"));
  EXPECT_FALSE(h.root.prefs().getString(profileNoteKey(QStringLiteral("2"), QStringLiteral("5"))).has_value());
  EXPECT_FALSE(h.root.prefs().getString(profileNoteKey(QStringLiteral("1"), QStringLiteral("5"))).has_value());
}

// `merged` says whether a merge is expected at all. `name` becomes the test's suffix, so it has to
// be unique and made of letters and digits.
struct MergeCase {
  const char* name;
  Json given;
  Json reply;
  bool merged;
};

class ProfileCardMerge : public testing::TestWithParam<MergeCase> {};

TEST_P(ProfileCardMerge, OnlyAReplyOfTheSamePersonIsLaidOver) {
  const MergeCase& c = GetParam();
  const std::optional<User> merged = mergedProfile(User(c.given), c.reply);
  ASSERT_EQ(merged.has_value(), c.merged);
  // Cases that expect no merge end here. This also keeps the loops away from the array reply,
  // whose elements have no keys.
  if (!merged) return;
  // The reply wins on every key it carries: for samePerson the username turns from "sofia" into
  // "sofia.r" and the bio is added, while the second loop checks that "note" survives from the
  // given user.
  for (auto it = c.reply.begin(); it != c.reply.end(); ++it) EXPECT_EQ(merged->json().at(it.key()), it.value());
  for (auto it = c.given.begin(); it != c.given.end(); ++it)
    if (!c.reply.contains(it.key())) {
      EXPECT_EQ(merged->json().at(it.key()), it.value()) << it.key();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ProfileCardMerge,
    testing::Values(MergeCase{"samePerson",
                              {{"id", "5"}, {"username", "sofia"}, {"note", "kept"}},
                              {{"id", "5"}, {"bio", "hello"}, {"username", "sofia.r"}},
                              true},
                    MergeCase{
                        "anotherId", {{"id", "5"}, {"username", "sofia"}}, {{"id", "6"}, {"bio", "not her"}}, false},
                    MergeCase{"noId", {{"id", "5"}}, {{"bio", "who"}}, false},
                    MergeCase{"numericIdReadsAsText", {{"id", "5"}}, {{"id", 5}, {"bio", "same"}}, true},
                    MergeCase{"notAnObject", {{"id", "5"}}, Json::array({1, 2}), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Pronouns of a single blank count as none, so neither the separator nor the blank shows up after
// the handle.
TEST_F(ProfileCard, ShowsTheHandleWithPronounsOnlyWhenGiven) {
  UserProfileCard* plain = open(Json{{"id", "5"}, {"username", "sofia"}, {"pronouns", " "}});
  EXPECT_EQ(shown(plain, "user-card-handle"), QStringLiteral("@sofia"));
  delete plain;
  UserProfileCard* with = open(Json{{"id", "5"}, {"username", "sofia"}, {"pronouns", "she/her"}});
  EXPECT_EQ(shown(with, "user-card-handle"), QStringLiteral("@sofia · she/her"));
}

TEST_F(ProfileCard, AnAccentThatIsNoNumberFallsBackToTheSecondaryColour) {
  UserProfileCard* card = open(Json{{"id", "5"}, {"username", "sofia"}, {"accent_color", "zzz"}});
  EXPECT_EQ(card->accent(), KivoraTheme::of(card).colors.secondary);
  delete card;
  UserProfileCard* eight = open(Json{{"id", "5"}, {"username", "sofia"}, {"accent_color", "#ff3366ff"}});
  // Eight digits do not shift the channels: in "#ff3366ff" the first pair is not red, and red,
  // green and blue are 33, 66 and ff. The expected QColor is opaque, which agrees with a leading
  // ff.
  EXPECT_EQ(eight->accent(), QColor(0x33, 0x66, 0xff));
}

TEST_F(ProfileCard, ALongBioShowsSixLinesEndingInAnEllipsis) {
  QStringList lines;
  for (int i = 1; i <= 20; ++i) lines << QStringLiteral("line %1").arg(i);
  UserProfileCard* card = open(Json{{"id", "5"}, {"username", "sofia"}, {"bio", lines.join('\n').toStdString()}});
  const QString bio = shown(card, "user-card-bio");
  // Six lines hold five line breaks.
  EXPECT_EQ(bio.count(QLatin1Char('\n')), 5);
  EXPECT_TRUE(bio.startsWith(QStringLiteral("line 1\n")));
  EXPECT_TRUE(bio.endsWith(QStringLiteral("…")));
  EXPECT_FALSE(bio.contains(QStringLiteral("line 7")));
}

TEST_F(ProfileCard, MutualListsShowFourFacesAndTheCount) {
  Json friends = Json::array();
  for (int i = 0; i < 7; ++i) friends.push_back(Json{{"id", std::to_string(20 + i)}, {"username", "f"}});
  UserProfileCard* card =
      open(Json{{"id", "5"}, {"username", "sofia"}, {"mutual_friends", friends}, {"mutual_guilds", Json::array()}});
  QWidget* friendsRow = card->findChild<QWidget*>(QStringLiteral("user-card-mutual-friends"));
  ASSERT_NE(friendsRow, nullptr);
  // The stack's width is bound to the faces drawn, not to the seven friends given; the full number
  // stands in the count label beside it.
  EXPECT_EQ(friendsRow->findChild<QWidget*>(QStringLiteral("user-card-stack"))->width(), 80);
  EXPECT_EQ(friendsRow->findChild<QLabel*>(QStringLiteral("user-card-count"))->text(), QStringLiteral("7"));
  QWidget* servers = card->findChild<QWidget*>(QStringLiteral("user-card-mutual-servers"));
  ASSERT_NE(servers, nullptr) << "an empty list still shows its section";
  EXPECT_EQ(servers->findChild<QLabel*>(QStringLiteral("user-card-count"))->text(), QStringLiteral("0"));
  delete card;
  UserProfileCard* without = open(Json{{"id", "5"}, {"username", "sofia"}});
  // A missing key and an empty list differ: without "mutual_guilds" there is no section, with an
  // empty array there is one that counts 0.
  EXPECT_EQ(without->findChild<QWidget*>(QStringLiteral("user-card-mutual-servers")), nullptr);
}

}  // namespace
}  // namespace kivora::test
