// A message's text as the conversation renders it: markdown from the rich
// tokens, names that stay text whatever they hold, pictures only from the
// open guild's emoji and packaged assets, raw HTML as text, link routing,
// and the two caches that keep a message from being parsed twice.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <cmath>
#include <QTextBlock>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QTextList>

#include "state/desktop/desktop_area.h"
#include "support/cases/case_table.h"
#include "ui/chat/markdown_rules.h"
#include "ui/chat/message_markdown.h"

namespace kivora::test {
namespace {

// Builds a MessageBody from a message's text and reads the result back from its QTextDocument:
// plain text, anchors, picture names, block formats and laid-out lines. sources() supplies the
// names and the picture rule, style() the fonts and colours, and render() joins them and collects
// what many of the tests compare. The link tests feed routeMessageLink from a case table. The two
// parse caches outlive a single test, so render() makes up a fresh id unless the test names one,
// and the counting tests compare with a reading taken beforehand.
constexpr const char* kEmojiUrl = "http://127.0.0.1:9/api/v1/files/emoji/55.png";

// Members "42" (a hostile display name) and "7" (Bia), channel "300"
// (general) and emoji "55" of the open guild; pictures pass the host rule
// of the loopback service.
MarkdownSources sources() {
  MarkdownSources s;
  s.names.memberName = [](const QString& id) -> std::optional<QString> {
    // Put unescaped into a link's label, the first half of this name would close that link early
    // with an address of its own, and the rest would begin a picture.
    if (id == QLatin1String("42")) return QStringLiteral("x](https://e.example) ![](https://t.example/p.png");
    if (id == QLatin1String("7")) return QStringLiteral("Bia");
    // An unknown id gives no name. The tests then expect the id itself to stand in, as in @99 and
    // #1.
    return std::nullopt;
  };
  s.names.channelName = [](const QString& id) -> std::optional<QString> {
    if (id == QLatin1String("300")) return QStringLiteral("general");
    return std::nullopt;
  };
  s.names.emojiUrl = [](const QString& id) -> std::optional<QString> {
    if (id == QLatin1String("55")) return QString::fromLatin1(kEmojiUrl);
    return std::nullopt;
  };
  s.names.spoilerLabel = QStringLiteral("Spoiler");
  const ImageSources images{QUrl(QStringLiteral("http://127.0.0.1:9/api/v1")), {}, {}};
  const QSet<QString> emoji = {QString::fromLatin1(kEmojiUrl)};
  // Both values are captured by copy, because the function lives on in the returned sources after
  // these locals are gone.
  s.imageAllowed = [images, emoji](const QString& address) { return markdownImageAllowed(address, emoji, images); };
  return s;
}

MarkdownStyle style() {
  MarkdownStyle s;
  // Sizes are set in pixels rather than points, so they do not depend on the screen's resolution.
  s.body.setPixelSize(15);
  s.code.setPixelSize(13);
  s.text = Qt::white;
  s.link = Qt::cyan;
  return s;
}

// What render() read, beside the body it was read from. The body owns the document, so a reference
// to that document is good only while this struct lives. Each anchor address stands once, in the
// order of its first appearance; pictures are listed as often as they occur.
struct Rendered {
  QString plain;
  QStringList anchors;
  QStringList images;
  std::unique_ptr<MessageBody> body;
};

// Numbers the made-up ids: m1, m2 and so on. A parse is kept under id, edit stamp and text, so two
// tests with the same text would share one entry without it.
int counter = 0;

// Builds the body, gives it a width and copies out its text, links and pictures. An empty id asks
// for a made-up one; a test that needs the same message twice must pass its own.
Rendered render(const QString& text, bool reveal = false, QString id = QString()) {
  if (id.isEmpty()) id = QStringLiteral("m") + QString::number(++counter);
  Rendered r;
  r.body = std::make_unique<MessageBody>(id, QString(), text, reveal, sources(), style());
  r.body->setWidth(400);
  r.plain = r.body->plainText();
  const QTextDocument& doc = r.body->document();
  // A fragment is a run of text in one character format, so a link that is partly bold spans
  // several fragments with the same address. That is why an address already listed is passed over.
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      if (f.isAnchor() && !r.anchors.contains(f.anchorHref())) r.anchors << f.anchorHref();
      if (f.isImageFormat()) r.images << f.toImageFormat().name();
    }
  return r;
}

TEST(MessageMarkdownRender, BoldItalicAndCodeRenderAsSuch) {
  Rendered r = render(QStringLiteral("**strong** _soft_ `mono`"));
  EXPECT_EQ(r.plain, QStringLiteral("strong soft mono"));
  const QTextBlock b = r.body->document().begin();
  // The flags start as false, so a word that is missing, or that shares its fragment with other
  // text, fails in the same way as one that lost its style.
  bool bold = false, italic = false, code = false;
  for (auto it = b.begin(); !it.atEnd(); ++it) {
    const QTextCharFormat f = it.fragment().charFormat();
    if (it.fragment().text() == QLatin1String("strong")) bold = f.fontWeight() >= QFont::Bold;
    if (it.fragment().text() == QLatin1String("soft")) italic = f.fontItalic();
    if (it.fragment().text() == QLatin1String("mono")) code = f.fontFixedPitch();
  }
  EXPECT_TRUE(bold);
  EXPECT_TRUE(italic);
  EXPECT_TRUE(code);
}

// Restyling a fragment can merge it with the one before; the styling must
// not walk the fragments it is changing (it once went on from a merged one,
// left what followed unstyled and could read past the text).
TEST(MessageMarkdownRender, EveryFragmentAfterALinkThatWasPartlyBoldIsStyledToo) {
  // Each link starts bold and goes on plain. Giving the whole link one weight makes its fragments
  // alike, so they can merge, and `mono` is the fragment behind them that must still get its font.
  for (const QString& text : {QStringLiteral("[**d**_]() `mono`"), QStringLiteral("[**bold** rest](https://e.example) `mono`"),
                              QStringLiteral("[**a**b](https://e.example) [**c**d](https://e.example) `mono`")}) {
    SCOPED_TRACE(text.toStdString());
    // No name functions are set, since these texts hold no mention, channel or emoji to look up.
    MarkdownSources plain;
    plain.names.spoilerLabel = QStringLiteral("Spoiler");
    plain.imageAllowed = [](const QString&) { return false; };
    plain.picture = [](const QString&) { return QImage(); };
    const MessageBody body(QStringLiteral("1"), QString(), text, true, plain, MarkdownStyle());
    const QTextBlock b = body.document().begin();
    // Gathers the link text so that a document without a link fails. The weight check in the loop
    // would otherwise pass by never running.
    QString linked;
    bool monoStyled = false;
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      if (it.fragment().text().contains(QLatin1String("mono")))
        monoStyled = f.fontFamilies().toStringList().contains(QStringLiteral("monospace"));
      if (!f.isAnchor()) continue;
      linked += it.fragment().text();
      // On Qt's scale 600 is demi-bold, below QFont::Bold at 700, so the part typed in bold must
      // come down to the link's weight and the plain part up to it.
      EXPECT_EQ(f.fontWeight(), 600);
    }
    EXPECT_FALSE(linked.isEmpty());
    EXPECT_TRUE(monoStyled) << body.plainText().toStdString();
  }
}

// A picture refused shows its alternative text, names and all; the mark a
// name stood in for must never reach the screen.
TEST(MessageMarkdownRender, AMentionInARefusedPicturesAlternativeTextShowsItsName) {
  // The first picture has no address and the second one on a foreign host. Both are refused, so
  // the names inside the brackets have to be filled in for the alternative text as well.
  for (const QString& text : {QStringLiteral("![<#300>]()"), QStringLiteral("![see <#300> and <@7>](https://t.example/p.png)")}) {
    SCOPED_TRACE(text.toStdString());
    Rendered r = render(text);
    EXPECT_TRUE(r.plain.contains(QLatin1String("general"))) << r.plain.toStdString();
    EXPECT_TRUE(std::none_of(r.plain.begin(), r.plain.end(), [](QChar c) { return isPlaceholderCharacter(c); }))
        << r.plain.toStdString();
    EXPECT_TRUE(r.images.isEmpty());
  }
}

TEST(MessageMarkdownRender, ACodeBlocksTextIsPaintedInTheTextColourNotItsBorders) {
  MarkdownStyle s = style();
  s.codeBlockFill = Qt::black;
  // Border and pen get colours with no channel in common, so a pixel can be put down to one or the
  // other.
  s.codeBlockBorder = QColor(0, 0, 255);
  MessageBody body(QStringLiteral("code-block-ink"), QString(), QStringLiteral("```\nWWWW WWWW\n```"), false, sources(),
                   s);
  body.setWidth(300);
  // The height is rounded up and given two spare rows, so the bottom border is not cut off.
  QImage image(300, int(std::ceil(body.height())) + 2, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  {
    // The inner block ends the painter before the pixels are read.
    QPainter p(&image);
    // style() sets the text white while the pen is red, so red pixels show that the code took its
    // ink from the pen.
    p.setPen(QColor(255, 0, 0));
    body.paint(p, QPointF(0, 0), 0, 0, Qt::green);
  }
  int red = 0, blueInk = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The limits leave out the dim pixels of smoothed edges, and white too: its blue of 255
      // fails the first test and its red of 255 the second.
      if (c.red() > 128 && c.blue() < 64) ++red;
      if (c.blue() > 128 && c.red() < 64) ++blueInk;
    }
  EXPECT_GT(red, 20) << "the code is written in the pen's colour";
  EXPECT_GT(blueInk, 0) << "the border is drawn";
}

TEST(MessageMarkdownRender, HeadingsAndListsComeFromTypedMarkdown) {
  Rendered r = render(QStringLiteral("# Title\n\n- first\n- second"));
  const QTextDocument& doc = r.body->document();
  EXPECT_EQ(doc.begin().blockFormat().headingLevel(), 1);
  int items = 0;
  // Each list item is a block of its own, so counting the blocks that belong to a list counts the
  // items.
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    if (b.textList()) ++items;
  EXPECT_EQ(items, 2);
}

TEST(MessageMarkdownRender, AHostileDisplayNameStaysText) {
  Rendered r = render(QStringLiteral("hi <@42>!"));
  // The exclamation mark at the end is the message's own, typed after the mention. It shows that
  // the name was put in whole and swallowed nothing behind it.
  EXPECT_EQ(r.plain, QStringLiteral("hi @x](https://e.example) ![](https://t.example/p.png!"));
  EXPECT_EQ(r.anchors, QStringList({"kivora://profile/42"})) << "the name opens no link of its own";
  EXPECT_TRUE(r.images.isEmpty()) << "and loads no picture";
}

TEST(MessageMarkdownRender, HostileChannelAndSpoilerLabelsStayText) {
  MarkdownSources s = sources();
  s.names.channelName = [](const QString&) -> std::optional<QString> {
    // These labels come from the sources and not from the message, so they need the same care as a
    // member's name when they are put into the markdown.
    return QStringLiteral("a](javascript:x) **b**");
  };
  s.names.spoilerLabel = QStringLiteral("![](https://t.example/s.png)");
  MessageBody body(QStringLiteral("hostile-labels"), QString(), QStringLiteral("<#300> ||s||"), false, s, style());
  EXPECT_EQ(body.plainText(), QStringLiteral("#a](javascript:x) **b** ![](https://t.example/s.png)"));
  QStringList anchors;
  for (auto it = body.document().begin().begin(); !it.atEnd(); ++it)
    if (it.fragment().charFormat().isAnchor()) anchors << it.fragment().charFormat().anchorHref();
  // One link can be split over several fragments, each with the same address. Removing duplicates
  // keeps the first of each and so the order.
  anchors.removeDuplicates();
  EXPECT_EQ(anchors, QStringList({"kivora://channel/300", "kivora://spoiler"}));
}

TEST(MessageMarkdownRender, MentionsAndChannelsBecomeInAppLinks) {
  // sources() knows 7 and 300 but neither 99 nor 1. An unknown id must still give a link, with the
  // id as its text.
  Rendered r = render(QStringLiteral("<@7> see <#300>, <@99> and <#1>"));
  EXPECT_EQ(r.plain, QStringLiteral("@Bia see #general, @99 and #1"));
  EXPECT_EQ(r.anchors,
            QStringList({"kivora://profile/7", "kivora://channel/300", "kivora://profile/99", "kivora://channel/1"}));
}

TEST(MessageMarkdownRender, RawHtmlIsText) {
  Rendered r = render(QStringLiteral("<b>x</b> <img src=\"file:///etc/passwd\"> <script>alert(1)</script>"));
  EXPECT_EQ(r.plain, QStringLiteral("<b>x</b> <img src=\"file:///etc/passwd\"> <script>alert(1)</script>"));
  EXPECT_TRUE(r.images.isEmpty());
}

TEST(MessageMarkdownRender, ForeignAndFilePicturesShowTheirAlternativeText) {
  // Four ways to point outside the allowed pictures: a foreign host, a file address, a bare path
  // and inline data. The path names a device that never ends, so a body that opened it could read
  // on without stopping.
  for (const char* text : {"![tracker](https://t.example/p.png)", "![secret](file:///etc/passwd)", "![zero](/dev/zero)",
                           "![data](data:image/png;base64,iVBORw0KGgo=)"}) {
    Rendered r = render(QString::fromLatin1(text));
    EXPECT_TRUE(r.images.isEmpty()) << text;
    EXPECT_TRUE(r.body->pictures().isEmpty()) << text;
    // The alternative texts are single words, so a :// in the plain text could only come from the
    // picture's address.
    EXPECT_FALSE(r.plain.contains(QLatin1String("://"))) << text << " -> " << r.plain.toStdString();
    r.body->setWidth(300);
    EXPECT_GT(r.body->height(), 0) << "laid out without reading anything";
  }
}

TEST(MessageMarkdownRender, CustomEmojiOfTheOpenGuildIsAPictureOthersTheirName) {
  Rendered shown = render(QStringLiteral("<:kiv:55>"));
  ASSERT_EQ(shown.images, QStringList({QString::fromLatin1(kEmojiUrl)}));
  EXPECT_EQ(shown.body->pictures(), QStringList({QString::fromLatin1(kEmojiUrl)}));
  // Takes the first picture of the first block. If there were none, the default format's width of
  // 0 would fail the checks below.
  const QTextImageFormat image = [&] {
    for (auto it = shown.body->document().begin().begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isImageFormat()) return it.fragment().charFormat().toImageFormat();
    return QTextImageFormat();
  }();
  EXPECT_DOUBLE_EQ(image.width(), 26);
  EXPECT_DOUBLE_EQ(image.height(), 26);
  // sources() gives no address for 77, so the emoji falls back to its name between colons.
  Rendered other = render(QStringLiteral("<:cat:77>"));
  EXPECT_TRUE(other.images.isEmpty());
  EXPECT_EQ(other.plain, QStringLiteral(":cat:"));
}

TEST(MessageMarkdownRender, AnEmojiAddressOutsideTheServiceIsNotLoaded) {
  MarkdownSources s = sources();
  s.names.emojiUrl = [](const QString&) -> std::optional<QString> { return QStringLiteral("https://t.example/e.png"); };
  const ImageSources images{QUrl(QStringLiteral("http://127.0.0.1:9/api/v1")), {}, {}};
  // The address is put on the emoji list on purpose, so only the host rule is left to refuse it.
  s.imageAllowed = [images](const QString& a) {
    return markdownImageAllowed(a, {QStringLiteral("https://t.example/e.png")}, images);
  };
  MessageBody body(QStringLiteral("foreign-emoji"), QString(), QStringLiteral("<:kiv:55>"), false, s, style());
  EXPECT_TRUE(body.pictures().isEmpty());
  // Here the emoji had an address that was refused, so the picture's alternative text shows: kiv
  // without colons, unlike the :cat: of an emoji that has no address.
  EXPECT_EQ(body.plainText(), QStringLiteral("kiv"));
}

TEST(MessageMarkdownRender, SpoilersShowTheirLabelUntilRevealed) {
  Rendered hidden = render(QStringLiteral("a ||one|| b ||two||"), false, QStringLiteral("spoiled"));
  EXPECT_EQ(hidden.plain, QStringLiteral("a Spoiler b Spoiler"));
  // Both spoilers lead to the same address, so it is listed once.
  EXPECT_EQ(hidden.anchors, QStringList({"kivora://spoiler"}));
  // Same id and same text, only reveal differs: a result cached without regard to reveal would
  // still show the labels here.
  Rendered shown = render(QStringLiteral("a ||one|| b ||two||"), true, QStringLiteral("spoiled"));
  EXPECT_EQ(shown.plain, QStringLiteral("a one b two")) << "one reveal shows every spoiler of the message";
}

TEST(MessageMarkdownRender, AnExclamationMarkBeforeAMentionChannelOrSpoilerLeavesItALink) {
  // In markdown an exclamation mark right before a link's opening bracket makes it a picture, so
  // the one typed before a mention has to be kept apart from the link. In the last case the sender
  // escaped it already, and the backslash must not show.
  Rendered r = render(QStringLiteral("look!<#300> hey!<@7> so!||s|| kept\\!<@7>"));
  EXPECT_EQ(r.plain, QStringLiteral("look!#general hey!@Bia so!Spoiler kept!@Bia"));
  EXPECT_EQ(r.anchors, QStringList({"kivora://channel/300", "kivora://profile/7", "kivora://spoiler"}));
  EXPECT_TRUE(r.images.isEmpty()) << "no link became a picture";
}

TEST(MessageMarkdownRender, PlaceholderMarksTypedByTheSenderNeverBecomeNames) {
  // U+E000 and U+E001 belong to Unicode's private use area, so a sender can type them. Taken for a
  // mark of the renderer's own, this one could be filled with the name of the mention that
  // follows.
  Rendered r = render(QString(QChar(0xE000)) + QStringLiteral("0") + QChar(0xE001) + QStringLiteral(" <@7>"));
  EXPECT_FALSE(r.plain.startsWith(QLatin1String("Bia")));
  EXPECT_TRUE(r.plain.endsWith(QLatin1String("@Bia")));
}

TEST(MessageMarkdownRender, LinksAndTheirTextAreFoundUnderThePointer) {
  Rendered r = render(QStringLiteral("<#300>"));
  r.body->setWidth(400);
  // The text is a single line, so half the height and a few pixels in from the left fall on the
  // link.
  const QPointF inside(4, r.body->height() / 2);
  EXPECT_EQ(r.body->anchorAt(inside), QStringLiteral("kivora://channel/300"));
  EXPECT_EQ(r.body->anchorTextAt(inside), QStringLiteral("#general"));
  EXPECT_EQ(linkTooltip(QStringLiteral("kivora://channel/300"), QStringLiteral("#general")),
            QStringLiteral("#general"));
  // An in-app address tells a reader nothing, so its tooltip is the link's text. A web link shows
  // its address, whatever the text claims.
  EXPECT_EQ(linkTooltip(QStringLiteral("https://e.example/"), QStringLiteral("x")),
            QStringLiteral("https://e.example/"));
}

// The lines a reader sees: every laid-out line with text of every block,
// without the break characters and the spaces around them.
QStringList visibleLines(MessageBody& body) {
  body.setWidth(400);
  const QTextDocument& doc = body.document();
  // Qt may put off part of the layout. Asking for the size makes it finish, so the line counts
  // below are complete; the size itself is not needed.
  doc.documentLayout()->documentSize();
  QStringList lines;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    const QTextLayout* layout = b.layout();
    for (int i = 0; layout && i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      // textStart counts from the start of the block, not of the document, so the slice is taken
      // from the block's own text. A line break inside a block is stored as a line separator
      // character, which is removed next.
      QString text = b.text().mid(line.textStart(), line.textLength());
      text.remove(QChar::LineSeparator);
      // A code block's closing line break may leave an empty last line.
      if (!text.trimmed().isEmpty()) lines << text.trimmed();
    }
  }
  return lines;
}

// A text and the lines a reader must see for it. quoted and listItems default to none, so the
// plain cases also prove that no quote or list was made of them.
struct LineBreakCase {
  const char* name;
  const char* text;
  QStringList lines;
  bool quoted = false;
  int listItems = 0;
};

class MessageMarkdownLineBreaks : public testing::TestWithParam<LineBreakCase> {};

TEST_P(MessageMarkdownLineBreaks, ALineTheSenderStartedStaysALine) {
  const LineBreakCase& c = GetParam();
  // The case name goes into the id, so no two cases share a cached parse.
  MessageBody body(QStringLiteral("breaks-") + QLatin1String(c.name), QString(), QString::fromUtf8(c.text), false,
                   sources(), style());
  EXPECT_EQ(visibleLines(body), c.lines);
  int quotes = 0, items = 0;
  for (QTextBlock b = body.document().begin(); b.isValid(); b = b.next()) {
    // A block without a quote level answers 0, so only quoted blocks are counted.
    if (b.blockFormat().intProperty(QTextFormat::BlockQuoteLevel) > 0) ++quotes;
    if (b.textList()) ++items;
  }
  // Only the presence of a quote is compared, because its lines may share one block or have one
  // each. List items are compared by number.
  EXPECT_EQ(quotes > 0, c.quoted);
  EXPECT_EQ(items, c.listItems);
}

// The break must hold inside other markup too: "**bold\nstill** end" gives the lines "bold" and
// "still end", the bold running across both. The last line turns each case's name into the test's
// name, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    MessageMarkdown, MessageMarkdownLineBreaks,
    testing::Values(LineBreakCase{"one", "one line", {"one line"}},
                    LineBreakCase{"two", "first\nsecond", {"first", "second"}},
                    LineBreakCase{"three", "first\nsecond\nthird", {"first", "second", "third"}},
                    LineBreakCase{"carriageReturn", "first\r\nsecond", {"first", "second"}},
                    LineBreakCase{"emphasisAcross", "**bold\nstill** end", {"bold", "still end"}},
                    LineBreakCase{"quote", "> asked\n> again", {"asked", "again"}, true},
                    LineBreakCase{"list", "- first\n- second", {"first", "second"}, false, 2},
                    LineBreakCase{"paragraphs", "one\n\ntwo", {"one", "two"}},
                    LineBreakCase{"codeBlockKeepsItsLines", "```\nx = 1\ny = 2\n```", {"x = 1", "y = 2"}}),
    [](const testing::TestParamInfo<LineBreakCase>& info) { return std::string(info.param.name); });

TEST(MessageMarkdownLineBreaks, CodeBlocksGetNoSpacesAdded) {
  // Markdown forces a line break with two spaces at the end of a line. Inside a code block such
  // spaces would show as text, and this source has no double space of its own.
  MessageBody body(QStringLiteral("breaks-code-raw"), QString(), QStringLiteral("```\nx\ny\n```"), false, sources(),
                   style());
  EXPECT_FALSE(body.plainText().contains(QStringLiteral("  "))) << body.plainText().toStdString();
}

class MessageMarkdownLinks : public testing::TestWithParam<CaseRow> {};

TEST_P(MessageMarkdownLinks, RouteEveryTapThroughItsOwnDoor) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  const QString href = string(row["href"]);
  const LinkRoute route = routeMessageLink(href);
  static const QHash<QString, LinkAction> actions = {{"none", LinkAction::none},
                                                     {"revealSpoilers", LinkAction::revealSpoilers},
                                                     {"profile", LinkAction::profile},
                                                     {"external", LinkAction::external},
                                                     {"inApp", LinkAction::inApp}};
  EXPECT_EQ(route.action, actions.value(string(row["action"]), LinkAction::none));
  EXPECT_EQ(route.profileId, string(field(row, "profile")));
  // Only some rows say whether the desktop opens the address outside the app. That answer comes
  // from DesktopArea and is checked apart from the route.
  if (row.contains("opens")) {
    EXPECT_EQ(DesktopArea::opensExternally(href), row["opens"].get<bool>());
  }
}

INSTANTIATE_TEST_SUITE_P(MessageMarkdown, MessageMarkdownLinks, testing::ValuesIn(loadCases("ui", "markdown_links")),
                         rowName);

TEST(MessageMarkdownCaches, AMessageIsParsedOnceWhileItStaysAmongTheNewest) {
  ParseCache<QList<RichToken>>& tokens = richTokenCache();
  ParseCache<QTextDocumentFragment>& nodes = markdownNodeCache();
  // Earlier tests have already raised these counters, so only the difference counts. Two renders
  // of one message must add 1 to each, not 2.
  const int tokensBefore = tokens.computed();
  const int nodesBefore = nodes.computed();
  render(QStringLiteral("cached **once**"), false, QStringLiteral("cache-1"));
  render(QStringLiteral("cached **once**"), false, QStringLiteral("cache-1"));
  EXPECT_EQ(tokens.computed(), tokensBefore + 1);
  EXPECT_EQ(nodes.computed(), nodesBefore + 1);
}

TEST(MessageMarkdownCaches, AnEditIsParsedAgainEvenWithTheSameText) {
  ParseCache<QList<RichToken>>& tokens = richTokenCache();
  const int before = tokens.computed();
  MessageBody a(QStringLiteral("edit-1"), QString(), QStringLiteral("same"), false, sources(), style());
  // Same id and same text as the body before; only the edit stamp differs. That alone must make a
  // new key, hence two parses.
  MessageBody b(QStringLiteral("edit-1"), QStringLiteral("2024-05-01T10:00:00Z"), QStringLiteral("same"), false,
                sources(), style());
  EXPECT_EQ(tokens.computed(), before + 2);
}

TEST(MessageMarkdownCaches, The513thDistinctReadEvictsTheFirst) {
  ParseCache<QList<RichToken>>& tokens = richTokenCache();
  ParseCache<QTextDocumentFragment>& nodes = markdownNodeCache();
  // One read more than the 512 entries the cache holds. The new ids first push out whatever
  // earlier tests left, then lru-0, which makes lru-1 the oldest still held.
  for (int i = 0; i < 513; ++i) render(QStringLiteral("message %1").arg(i), false, QStringLiteral("lru-%1").arg(i));
  EXPECT_EQ(tokens.size(), 512);
  EXPECT_EQ(nodes.size(), 512);
  EXPECT_FALSE(tokens.contains(ParseKey{QStringLiteral("lru-0"), QString(), QStringLiteral("message 0")}));
  EXPECT_TRUE(tokens.contains(ParseKey{QStringLiteral("lru-1"), QString(), QStringLiteral("message 1")}));
  const int before = tokens.computed();
  // The contains checks had to come first: this read puts message 0 back and drops the oldest
  // entry. It raises the count by 1, and reading message 512 afterwards must leave it there.
  render(QStringLiteral("message 0"), false, QStringLiteral("lru-0"));
  EXPECT_EQ(tokens.computed(), before + 1) << "the first one is parsed again";
  render(QStringLiteral("message 512"), false, QStringLiteral("lru-512"));
  EXPECT_EQ(tokens.computed(), before + 1) << "the newest is still held";
}

TEST(MessageMarkdownCaches, ALeastRecentlyReadEntryLeavesFirst) {
  ParseCache<int> cache(2);
  const ParseKey a{QStringLiteral("a"), {}, {}}, b{QStringLiteral("b"), {}, {}}, c{QStringLiteral("c"), {}, {}};
  cache.read(a, [] { return 1; });
  cache.read(b, [] { return 2; });
  // This read is a hit, so its function must not run and the value stays 1. It also makes a newer
  // than b, so when c needs room in a cache of two, b goes although a was stored first.
  cache.read(a, [] { return 9; });
  cache.read(c, [] { return 3; });
  EXPECT_TRUE(cache.contains(a)) << "read again, so newer than b";
  EXPECT_FALSE(cache.contains(b));
  // Getting 1 and not 9 shows that the first value was kept throughout.
  EXPECT_EQ(cache.read(a, [] { return 9; }), 1);
  EXPECT_EQ(cache.size(), 2);
}

}  // namespace
}  // namespace kivora::test
