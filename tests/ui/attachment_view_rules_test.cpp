// The attachment view's rules: which form an attachment takes (expired,
// hidden, under review, refused, or its kind), when a sensitive one is
// blurred for which viewer, the frame it takes, and the name a saved copy is
// suggested under.
#include <gtest/gtest.h>

#include "support/cases/case_table.h"
#include "ui/chat/attachment_rules.h"
#include "ui/chat/sensitive_blur.h"

namespace kivora::test {
namespace {

// A fixed time, so that the expiry cases give the same answer on whatever day they run.
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2024-05-01T09:00:00Z"), Qt::ISODate);

// Turns a form into the word the case files use. There is no default branch, so a compiler can
// warn when a new form is missing; a value outside the enum gives an empty string, which matches
// no form.
QString formName(AttachmentForm f) {
  switch (f) {
    case AttachmentForm::expired:
      return QStringLiteral("expired");
    case AttachmentForm::hiddenSafety:
      return QStringLiteral("hiddenSafety");
    case AttachmentForm::review:
      return QStringLiteral("review");
    case AttachmentForm::none:
      return QStringLiteral("none");
    case AttachmentForm::image:
      return QStringLiteral("image");
    case AttachmentForm::audio:
      return QStringLiteral("audio");
    case AttachmentForm::video:
      return QStringLiteral("video");
    case AttachmentForm::file:
      return QStringLiteral("file");
  }
  return {};
}

class AttachmentViewDecision : public testing::TestWithParam<CaseRow> {};

// Each row holds an attachment, whether it is the viewer's own, and the expected form; the review
// key is compared where the row names one. The height must agree with the form: none takes 0, any
// other form takes some space at a width of 400.
TEST_P(AttachmentViewDecision, TheFirstRuleThatAppliesDecides) {
  const Json& row = GetParam().row;
  const AttachmentForm form = attachmentForm(row["attachment"], row["own"].get<bool>(), kNow);
  EXPECT_EQ(formName(form), string(row["form"]));
  if (row.contains("review")) {
    EXPECT_EQ(attachmentReviewKey(row["attachment"]), string(row["review"]));
  }
  if (form == AttachmentForm::none) {
    EXPECT_EQ(attachmentHeight(row["attachment"], form, 400), 0) << "takes no space";
  } else {
    EXPECT_GT(attachmentHeight(row["attachment"], form, 400), 0);
  }
}

class AttachmentViewBlur : public testing::TestWithParam<CaseRow> {};

TEST_P(AttachmentViewBlur, FollowsTheViewersFilter) {
  const Json& row = GetParam().row;
  // A row without a filter leaves the settings empty, which tests what sensitiveFilter picks from
  // the teen flag alone.
  Json settings = Json::object();
  if (row.contains("filter")) settings["sensitive_filter"] = row["filter"];
  const QString filter = sensitiveFilter(row["teen"].get<bool>(), settings);
  const bool own = row["own"].get<bool>();
  // The uploader is present as blocked in each row, so a check that looked at the id and not at
  // the type would find a friend where there is none.
  std::vector<Json> relationships = {Json{{"type", "blocked"}, {"user", {{"id", "a1"}}}}};
  if (row["friend"].get<bool>()) relationships.push_back(Json{{"type", "friend"}, {"user", {{"id", "a1"}}}});
  const bool friend_ = uploaderIsFriend(own, QStringLiteral("a1"), relationships);
  // The viewer's own upload counts as a friend's, whatever the relationships say.
  EXPECT_EQ(friend_, own || row["friend"].get<bool>());
  const Json attachment = {{"url", "/f"}, {"content_type", "image/png"}, {"sensitive", row["sensitive"]}};
  EXPECT_EQ(attachmentBlurred(attachment, filter, friend_), row["blurred"].get<bool>()) << filter.toStdString();
}

INSTANTIATE_TEST_SUITE_P(AttachmentView, AttachmentViewDecision,
                         testing::ValuesIn(loadCases("ui", "attachment_decision")), rowName);
INSTANTIATE_TEST_SUITE_P(AttachmentView, AttachmentViewBlur, testing::ValuesIn(loadCases("ui", "attachment_blur")),
                         rowName);

TEST(AttachmentViewRules, AFriendIsOnlyARelationshipOfTypeFriendNamingTheUploader) {
  // The last element is a bare string: the search has to pass over entries that are not objects
  // instead of failing on them.
  const std::vector<Json> rel = {Json{{"type", "friend"}, {"user", {{"id", "b"}}}},
                                 Json{{"type", "pending_incoming"}, {"user", {{"id", "c"}}}}, Json("junk")};
  EXPECT_TRUE(uploaderIsFriend(false, QStringLiteral("b"), rel));
  EXPECT_FALSE(uploaderIsFriend(false, QStringLiteral("c"), rel));
  EXPECT_FALSE(uploaderIsFriend(false, QString(), rel)) << "no author id names nobody";
  EXPECT_TRUE(uploaderIsFriend(true, QString(), rel)) << "the viewer's own upload";
  EXPECT_TRUE(userIsBlocked(QStringLiteral("x"), {Json{{"type", "blocked"}, {"user", {{"id", "x"}}}}}));
  EXPECT_FALSE(userIsBlocked(QStringLiteral("b"), rel));
}

TEST(AttachmentViewRules, TheSuggestedNameKeepsTheLastSegmentOnly) {
  struct Case {
    QString in;
    QString out;
  };
  // The cut is made at slashes and backslashes alike, and a name that is then empty, blank, or
  // just one or two dots becomes attachment. Control characters and marks that change the writing
  // direction are dropped: with U+202E left in, report, the mark and fdp.exe would be displayed as
  // reportexe.pdf, hiding the real ending. Other scripts and emoji pass unchanged.
  const QList<Case> cases = {
      {QStringLiteral("photo.png"), QStringLiteral("photo.png")},
      {QStringLiteral("../../.bashrc"), QStringLiteral(".bashrc")},
      {QStringLiteral("/etc/passwd"), QStringLiteral("passwd")},
      {QStringLiteral("C:\\Windows\\evil.dll"), QStringLiteral("evil.dll")},
      {QStringLiteral("dir/"), QStringLiteral("attachment")},
      {QStringLiteral("."), QStringLiteral("attachment")},
      {QStringLiteral(".."), QStringLiteral("attachment")},
      {QStringLiteral("a/.."), QStringLiteral("attachment")},
      {QString(), QStringLiteral("attachment")},
      {QStringLiteral("   "), QStringLiteral("attachment")},
      {QStringLiteral("report\u202Efdp.exe"), QStringLiteral("reportfdp.exe")},
      {QStringLiteral("a\u2066b\u2069c\u200Fd"), QStringLiteral("abcd")},
      {QStringLiteral("line\nbreak\t.txt"), QStringLiteral("linebreak.txt")},
      {QStringLiteral("bell\x07\x7F.txt"), QStringLiteral("bell.txt")},
      {QStringLiteral("日本語のファイル.pdf"), QStringLiteral("日本語のファイル.pdf")},
      {QStringLiteral("emoji \U0001F600.png"), QStringLiteral("emoji \U0001F600.png")},
  };
  for (const Case& c : cases) EXPECT_EQ(safeAttachmentName(c.in), c.out) << c.in.toStdString();
  EXPECT_EQ(attachmentFileName(Json{{"filename", "x/y.zip"}}), QStringLiteral("y.zip"));
  // An empty name and a missing one end in the same fallback.
  EXPECT_EQ(attachmentFileName(Json{{"filename", ""}}), QStringLiteral("attachment"));
  EXPECT_EQ(attachmentFileName(Json::object()), QStringLiteral("attachment"));
}

TEST(AttachmentViewRules, APictureFitsItsFrameAndIsNeverEnlarged) {
  const AttachmentMetrics& m = kAttachmentMetrics;
  // The smaller of the two scales wins: 470/4000 = 0.1175 against 245/1000 = 0.245, so the height
  // is 117.5, rounded to 118. In the next case the height decides: 245/4000 = 0.06125 gives a
  // width of 61.
  EXPECT_EQ(attachmentImageSize(Json{{"width", 4000}, {"height", 1000}}, 1000), QSizeF(470, 118));
  EXPECT_EQ(attachmentImageSize(Json{{"width", 1000}, {"height", 4000}}, 1000), QSizeF(61, 245));
  EXPECT_EQ(attachmentImageSize(Json{{"width", 100}, {"height", 50}}, 1000), QSizeF(100, 50)) << "not enlarged";
  // The room of 200 is narrower than the frame and takes its place as the limit, halving both
  // sides.
  EXPECT_EQ(attachmentImageSize(Json{{"width", 400}, {"height", 200}}, 200), QSizeF(200, 100)) << "a narrow room";
  // Without a usable size the full frame is reserved; a zero side or a number given as text is
  // treated like a missing one.
  EXPECT_EQ(attachmentImageSize(Json::object(), 1000), QSizeF(m.imageMaxWidth, m.imageMaxHeight));
  EXPECT_EQ(attachmentImageSize(Json{{"width", 0}, {"height", 10}}, 1000), QSizeF(m.imageMaxWidth, m.imageMaxHeight));
  EXPECT_EQ(attachmentImageSize(Json{{"width", "800"}, {"height", 10}}, 1000),
            QSizeF(m.imageMaxWidth, m.imageMaxHeight))
      << "a size that is no number is no size";
  // A video keeps 16 to 9: the width stops at 470, giving 264.375 and so 264, while a room of 320
  // gives exactly 180.
  EXPECT_EQ(attachmentHeight(Json{{"url", "/v"}}, AttachmentForm::video, 800), std::round(470.0 * 9 / 16));
  EXPECT_EQ(attachmentHeight(Json{{"url", "/v"}}, AttachmentForm::video, 320), 180);
}

TEST(AttachmentViewRules, TheBlurSpreadsAnEdgeAsAGaussianOfItsSigma) {
  // Black on the left half, white on the right: across the edge the blur
  // climbs as the normal distribution's integral does.
  QImage step(400, 8, QImage::Format_RGB32);
  for (int y = 0; y < step.height(); ++y)
    for (int x = 0; x < step.width(); ++x) step.setPixel(x, y, x < 200 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  const QImage blurred = gaussianBlurred(step, kSensitiveBlurSigma);
  ASSERT_EQ(blurred.size(), step.size());
  // Reads a middle row as a share of full white. The rows are alike, so what changes along x comes
  // from the horizontal spread.
  auto level = [&](int x) { return qRed(blurred.pixel(x, 4)) / 255.0; };
  // The curve climbs by about 0.018 a pixel at the edge with a sigma of 22, so the half pixel
  // between edge and pixel centre fits the tolerance. One and two sigmas away the normal
  // distribution gives 0.841 and 0.977.
  EXPECT_NEAR(level(200), 0.5, 0.03) << "the edge is halfway";
  EXPECT_NEAR(level(200 + 22), 0.841, 0.04) << "one sigma in";
  EXPECT_NEAR(level(200 - 22), 0.159, 0.04) << "one sigma out";
  EXPECT_NEAR(level(200 + 44), 0.977, 0.03) << "two sigmas in";
  // 200 pixels are about nine sigmas, too far for the edge to matter. The white end at 399 also
  // shows that the picture's border mixes in no darker colour from outside.
  EXPECT_EQ(qRed(blurred.pixel(0, 4)), 0) << "far from the edge nothing changes";
  EXPECT_EQ(qRed(blurred.pixel(399, 4)), 255);
  EXPECT_EQ(gaussianBlurred(step, 0.2), step) << "no blur below half a pixel";
  // A null picture comes back null and must not be read.
  EXPECT_TRUE(gaussianBlurred(QImage(), 22).isNull());
}

}  // namespace
}  // namespace kivora::test
