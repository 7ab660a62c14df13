// The badge pills of a person: each badge in its colour on that colour at
// 16 % in either theme, the label shown when the room holds it and else the
// glyph alone with the label as its tooltip, the official seal after the bot
// pill, the game-master pill following the state's answer; and the 32-pixel
// avatar with presence of the desktop lists.
#include <QImage>
#include <gtest/gtest.h>

#include "sidebar_scene.h"
#include "state/community/community_area.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/avatar.h"
#include "ui/kit/official_badge.h"
#include "ui/kit/presence_symbol.h"
#include "ui/people/user_badges.h"

namespace kivora::test {
namespace user_badges {
namespace {

// One kind of badge: the user JSON that earns it, and the colours expected in each theme as ARGB.
// The key serves as the end of the pill's object name and as its translation key; it may differ
// from the name used for the test, as with "staff" and "staffBadge".
struct PillCase {
  const char* name;
  Json user;
  const char* key;
  QRgb onDark;
  QRgb onLight;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name on a
// failure instead of the raw bytes.
void PrintTo(const PillCase& c, std::ostream* os) { *os << c.name; }

// A width for the row and the form the pill must take in it.
struct WidthCase {
  const char* name;
  int width;
  bool compact;
};

void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }

class UserBadgesScene : public SidebarScene {
 protected:
  // Puts the theme on the window before creating the row as its child, then settles so that
  // callers can read pills and geometry at once. The window owns the row, and the translation
  // callback captures this fixture, so the row must not outlive it.
  UserBadges* make(Json user, int width, Brightness brightness = Brightness::dark) {
    KivoraTheme::setFor(window.get(), &kivoraTheme(brightness, QStringLiteral("en"), false));
    auto* row = new UserBadges(User(std::move(user)), h->state->community(),
                               [this](const QString& k) { return h->state->t(k); }, window.get());
    row->setGeometry(10, 10, width, 60);
    window->show();
    row->show();
    settleWidgets();
    return row;
  }
};

class UserBadgesPill : public UserBadgesScene, public testing::WithParamInterface<std::tuple<PillCase, WidthCase>> {};

TEST_P(UserBadgesPill, ColourAndFormFollowTheThemeAndTheRoom) {
  const auto& [c, w] = GetParam();
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    UserBadges* row = make(c.user, w.width, b);
    auto* pill = row->findChild<UserBadgePill*>(QStringLiteral("user-badge-") + QLatin1String(c.key));
    ASSERT_NE(pill, nullptr) << c.key;
    const QColor ink = QColor::fromRgba(b == Brightness::dark ? c.onDark : c.onLight);
    EXPECT_EQ(pill->color(), ink);
    EXPECT_EQ(pill->compact(), w.compact) << "room " << w.width << " row " << row->width() << " label "
                                          << pill->labelWidth();
    EXPECT_EQ(pill->toolTip(), w.compact ? pill->label() : QString());
    EXPECT_EQ(pill->accessibleName(), h->state->t(QLatin1String(c.key))) << "read once, translated";
    // A compact pill holds only the glyph; a full one adds a gap of 3 and the label rounded up.
    // With a label 40.2 wide the content is glyph + 3 + 41, and the hint adds 10 for a total of
    // glyph + 54.
    const double content = w.compact ? kUserBadgePill.glyph : kUserBadgePill.glyph + 3 + std::ceil(pill->labelWidth());
    EXPECT_EQ(pill->sizeHint().width(), int(std::ceil(content)) + 10);
    // The pill's box: the colour at 16 %, here over black.
    QImage shot(pill->size(), QImage::Format_ARGB32_Premultiplied);
    // Over black, a 16 % blend leaves 0.16 of each channel. The owner ink on dark has red 0xC6,
    // which is 198, so about 32 is expected.
    shot.fill(Qt::black);
    // DrawWindowBackground is left out of the flags, so the widget background does not cover the
    // black.
    pill->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor top = shot.pixelColor(pill->width() / 2, 1);
    // Allows for rounding when the translucent colour is blended in 8-bit channels.
    auto near = [](int got, int want) { return std::abs(got - want) <= 3; };
    EXPECT_TRUE(near(top.red(), qRound(ink.red() * 0.16)) && near(top.green(), qRound(ink.green() * 0.16)) &&
                near(top.blue(), qRound(ink.blue() * 0.16)))
        << top.name().toStdString() << " for " << ink.name().toStdString();
    // Removes the row before the other theme's pass, as the window would otherwise hold two rows
    // in the same place.
    delete row;
  }
}

// Four badges by two widths give eight tests, each run in both themes.
INSTANTIATE_TEST_SUITE_P(
    Table, UserBadgesPill,
    testing::Combine(
        testing::Values(
            PillCase{"owner", Json{{"id", "5"}, {"flags", {{"owner", true}}}}, "owner", 0xFFC6B7FF, 0xFF4F318C},
            PillCase{"staff", Json{{"id", "5"}, {"flags", {{"staff", true}}}}, "staffBadge", 0xFF93D8FF, 0xFF07516E},
            PillCase{"gameMaster", Json{{"id", "5"}, {"flags", {{"gm", true}}}}, "gameMaster", 0xFF92E8C0, 0xFF125736},
            PillCase{"bot", Json{{"id", "5"}, {"bot", true}}, "bot", 0xFFC0D6E5, 0xFF334E60}),
        testing::Values(WidthCase{"wide", 268, false}, WidthCase{"narrow", 24, true})),
    [](const auto& info) {
      // Joins both names, giving for example "owner_wide".
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// From here on the plain name means this fixture and hides the widget of the same name, which is
// why the tests below write kivora::UserBadges.
class UserBadges : public UserBadgesScene {};

TEST_F(UserBadges, AnOfficialBotShowsTheBotPillThenTheSeal) {
  kivora::UserBadges* row = make(Json{{"id", "7"}, {"bot", true}, {"flags", {{"official_bot", true}}}}, 268);
  QStringList keys;
  for (const UserBadge& b : row->badges()) keys << b.key;
  // The official flag adds no badge of its own; it shows only through the separate seal.
  EXPECT_EQ(keys, QStringList{QStringLiteral("bot")});
  OfficialBadge* seal = row->officialSeal();
  ASSERT_NE(seal, nullptr);
  EXPECT_EQ(seal->objectName(), QStringLiteral("profile-official-bot"));
  auto* pill = row->findChild<UserBadgePill*>(QStringLiteral("user-badge-bot"));
  ASSERT_NE(pill, nullptr);
  EXPECT_LT(pill->geometry().right(), seal->geometry().left()) << "the seal follows the pill";
  // QRect::right() is the last pixel inside, hence the extra 1. A pill at 0 with width 50 ends at
  // 49, and a seal starting at 54 gives 54 - 49 - 1 = 4.
  EXPECT_EQ(seal->geometry().left() - pill->geometry().right() - 1, 4);
}

TEST_F(UserBadges, APlainBotHasNoSealAndAPersonWithNothingIsEmpty) {
  // The flag is present but false, which must count the same as having no flag.
  kivora::UserBadges* bot = make(Json{{"id", "7"}, {"bot", true}, {"flags", {{"official_bot", false}}}}, 268);
  EXPECT_EQ(bot->officialSeal(), nullptr);
  EXPECT_FALSE(bot->empty());
  kivora::UserBadges* none = make(Json{{"id", "8"}}, 268);
  EXPECT_TRUE(none->empty());
}

TEST_F(UserBadges, TheGameMasterPillFollowsTheStatesAnswer) {
  kivora::UserBadges* row = make(Json{{"id", "9"}, {"flags", {{"owner", true}}}}, 268);
  EXPECT_EQ(row->pills().size(), 1);
  // Rebuilds are measured from this point, so the number needed to first show the row does not
  // matter.
  const int before = row->builds();
  h->state->community().applyGameMasterBadge(QStringLiteral("9"), true);
  settleWidgets();
  // Must hold before index 1 is read below; the new pill comes after the owner pill.
  ASSERT_EQ(row->pills().size(), 2);
  EXPECT_EQ(row->pills()[1]->badge().key, QStringLiteral("gameMaster"));
  EXPECT_EQ(row->builds(), before + 1);
  // Another change of the community state leaves the row as it is.
  h->state->community().applyGameMasterBadge(QStringLiteral("10"), true);
  settleWidgets();
  EXPECT_EQ(row->builds(), before + 1);
  h->state->community().applyGameMasterBadge(QStringLiteral("9"), false);
  settleWidgets();
  EXPECT_EQ(row->pills().size(), 1);
}

TEST_F(UserBadges, APillNarrowedAfterItWasShownTurnsToItsGlyph) {
  kivora::UserBadges* row = make(Json{{"id", "5"}, {"flags", {{"staff", true}}}}, 268);
  // value(0) returns null for an empty list instead of reading out of range, and the next line
  // catches that.
  UserBadgePill* pill = row->pills().value(0);
  ASSERT_NE(pill, nullptr);
  EXPECT_FALSE(pill->compact());
  // The narrowest row that still shows the label: at this width the pill is full, one pixel less
  // makes it compact. The same pill pointer is read after both resizes, so the pill has to change
  // form in place rather than be replaced.
  const int edge = int(std::ceil(pill->labelWidth())) + kUserBadgePill.labelRoom;
  row->resize(edge - 1, 60);
  settleWidgets();
  EXPECT_TRUE(pill->compact());
  row->resize(edge, 60);
  settleWidgets();
  EXPECT_FALSE(pill->compact());
}

// An optional status and whether a presence mark is expected for it. A case with the mark set
// needs a status, because the test dereferences it.
struct AvatarCase {
  const char* name;
  std::optional<QString> status;
  bool mark;
};

void PrintTo(const AvatarCase& c, std::ostream* os) { *os << c.name; }

class DesktopUserAvatarTable : public SidebarScene, public testing::WithParamInterface<AvatarCase> {};

TEST_P(DesktopUserAvatarTable, DesktopUserAvatarIs32WithTheMarkOfTheStatus) {
  auto* avatar = new DesktopUserAvatar(User(Json{{"id", "3"}, {"username", "ana"}}), GetParam().status, window.get());
  window->show();
  settleWidgets();
  EXPECT_EQ(avatar->avatar()->avatarSize(), 32);
  // Checks both directions, a missing mark and an unwanted one, and stops before the symbol is
  // dereferenced.
  ASSERT_EQ(avatar->presenceSymbol() != nullptr, GetParam().mark);
  if (GetParam().mark) {
    EXPECT_EQ(avatar->presenceSymbol()->status(), *GetParam().status);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DesktopUserAvatarTable,
                         testing::Values(AvatarCase{"online", QStringLiteral("online"), true},
                                         AvatarCase{"dnd", QStringLiteral("dnd"), true},
                                         AvatarCase{"none", std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace user_badges
}  // namespace kivora::test
