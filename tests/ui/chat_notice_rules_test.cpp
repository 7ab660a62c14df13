// Service notices: where the symbol stands at each width, how much text
// flows beside it, the symbols by kind and the notice's picture.
#include <gtest/gtest.h>

#include <QFontMetricsF>

#include "support/cases/case_table.h"
#include "ui/chat/notice_rules.h"

namespace kivora::test {
namespace {

// Runs the notice layout functions directly, with no widget made. Symbol sizes come from the rows
// of the chat_notice case table, one test to a row. The text split is measured with real font
// metrics, so those tests check relations (between 0 and the length, larger for a taller symbol)
// and not fixed offsets. The picture test builds message JSON by hand and passes its own time, so
// expiry does not depend on the day of the run.
class ChatNoticeLayouts : public testing::TestWithParam<CaseRow> {};

TEST_P(ChatNoticeLayouts, PlaceTheSymbolByWidth) {
  const Json& row = GetParam().row;
  // ASSERT leaves the test at once, so a row marked unreadable never reaches the lookups below,
  // which need their keys to be there.
  ASSERT_FALSE(row.contains("unreadable"));
  const NoticeLayout l = noticeLayout(row["width"].get<double>());
  EXPECT_EQ(l.wide, row["wide"].get<bool>());
  EXPECT_DOUBLE_EQ(l.symbol.width(), row["symbol"][0].get<double>());
  EXPECT_DOUBLE_EQ(l.symbol.height(), row["symbol"][1].get<double>());
}

INSTANTIATE_TEST_SUITE_P(ChatNotice, ChatNoticeLayouts, testing::ValuesIn(loadCases("ui", "chat_notice")), rowName);

QFont noticeFont() {
  QFont f(QStringLiteral("DejaVu Sans"));
  // A pixel size keeps the metrics independent of the screen's DPI, which a point size would bring
  // in.
  f.setPixelSize(15);
  return f;
}

TEST(ChatNoticeSplit, AShortTextStaysBesideTheSymbol) {
  const QString text = QStringLiteral("Update ready.");
  // A split equal to the text's length means that nothing is left to flow below the symbol.
  EXPECT_EQ(noticeTextSplit(text, noticeFont(), 1.45, 112, 280), text.size());
}

TEST(ChatNoticeSplit, ALongTextContinuesBelowAtALineStart) {
  QString text;
  // Ten words of 6 characters and thirty of 7 make 270, or 269 once the last space is trimmed, so
  // a real split lies between 1 and 268.
  for (int i = 0; i < 40; ++i) text += QStringLiteral("word%1 ").arg(i);
  text = text.trimmed();
  const int split = noticeTextSplit(text, noticeFont(), 1.45, 112, 200);
  ASSERT_GT(split, 0);
  ASSERT_LT(split, text.size());
  // The split is the index of the first character that goes below, so the one before it must be
  // the space that ended the previous line. A cut inside a word would leave a letter there.
  EXPECT_TRUE(text.at(split - 1).isSpace()) << "the rest begins where a line began";
  // One line's pitch is the font height times the same 1.45 that is passed in, so the second call
  // has room for three more lines.
  const double line = QFontMetricsF(noticeFont()).height() * 1.45;
  const int moreText = noticeTextSplit(text, noticeFont(), 1.45, 112 + 3 * line, 200);
  EXPECT_GT(moreText, split) << "a taller symbol keeps more text beside it";
}

TEST(ChatNoticeSplit, TheFirstLineAlwaysStaysBeside) {
  QString text;
  for (int i = 0; i < 30; ++i) text += QStringLiteral("long ");
  // A height of 1 is less than any line, so without the rule of at least one line the split would
  // be 0.
  const int split = noticeTextSplit(text, noticeFont(), 1.45, 1, 120);
  EXPECT_GT(split, 0);
  EXPECT_LT(split, text.size());
  EXPECT_EQ(noticeTextSplit(QString(), noticeFont(), 1.45, 112, 120), 0);
}

TEST(ChatNoticeSymbols, EachKindHasItsGlyphAndOthersTheDefault) {
  EXPECT_EQ(noticeSymbol(QStringLiteral("update")).icon, lineIcon(static_cast<KLineGlyph>(59727)));
  EXPECT_EQ(noticeSymbol(QStringLiteral("alert")).tint, NoticeTint::error);
  EXPECT_EQ(noticeSymbol(QStringLiteral("finance")).tint, NoticeTint::tertiary);
  EXPECT_EQ(noticeSymbol(QStringLiteral("game")).icon, lineIcon(static_cast<KLineGlyph>(59675)));
  EXPECT_EQ(noticeSymbol(QStringLiteral("weather")).icon, lineIcon(static_cast<KLineGlyph>(59653)));
  EXPECT_EQ(noticeSymbol(QString()).tint, NoticeTint::secondary);
}

// Keys in `extra` replace the defaults, so a case changes one property of a picture that could
// otherwise be shown.
Json picture(const char* id, Json extra = Json::object()) {
  Json a = {{"id", id}, {"content_type", "image/png"}, {"url", "/files/a.png"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) a[it.key()] = it.value();
  return a;
}

TEST(ChatNoticePicture, IsTheEmbedsMediaWhenItMayBeShown) {
  const QDateTime now = QDateTime::fromString(QStringLiteral("2024-05-01T10:00:00Z"), Qt::ISODate);
  // The notice embed stands second, behind a link, so the lookup has to go past the first embed to
  // find the media id a2.
  auto notice = [](Json attachments) {
    return Json{{"type", "default"},
                {"embeds", Json::array({Json{{"type", "link"}},
                                        Json{{"type", "system_notice"}, {"kind", "update"}, {"media_id", "a2"}}})},
                {"attachments", std::move(attachments)}};
  };
  EXPECT_TRUE(isNoticeMessage(notice(Json::array())));
  // The answer is a position in the attachments: a2 is at 1, while a1 at 0 is passed over.
  EXPECT_EQ(noticePictureIndex(notice(Json::array({picture("a1"), picture("a2")})), now), 1);
  // The id matches in each case, so the override alone causes the refusal; the expires_at one lies
  // an hour before `now`.
  for (const Json& refused :
       {Json{{"hidden", true}}, Json{{"sensitive", true}}, Json{{"moderation", "restricted"}},
        Json{{"moderation", "rejected"}}, Json{{"expired", true}}, Json{{"expires_at", "2024-05-01T09:00:00Z"}},
        Json{{"content_type", "video/mp4"}}, Json{{"url", ""}}})
    EXPECT_FALSE(noticePictureIndex(notice(Json::array({picture("a2", refused)})), now)) << refused.dump();
  EXPECT_FALSE(noticePictureIndex(notice(Json::array({picture("")})), now)) << "an empty id matches nothing";
  // A system message without embeds names no media, so even a picture with the right id is not
  // taken.
  EXPECT_FALSE(noticePictureIndex(Json{{"type", "system"}, {"attachments", Json::array({picture("a2")})}}, now));
}

TEST(ChatNoticeKinds, GroupEventsAreOneLine) {
  EXPECT_TRUE(isGroupEvent(Json{{"type", "system"}, {"system_event", {{"kind", "group_rename"}}}}));
  EXPECT_FALSE(isGroupEvent(Json{{"type", "system"}, {"system_event", {{"kind", "pin"}}}}));
  EXPECT_TRUE(isNoticeMessage(Json{{"type", "system"}}));
  // A string where the embeds list belongs has to give false and not throw.
  EXPECT_FALSE(isNoticeMessage(Json{{"type", "default"}, {"embeds", "no list"}}));
}

}  // namespace
}  // namespace kivora::test
