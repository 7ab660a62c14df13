// The frames a later start sends to the running instance, and how the running
// instance reads whatever arrives on its socket.
#include <gtest/gtest.h>

#include <QStringList>
#include <QtEndian>

#include "platform/instance_message.h"

using kivora::InstanceMessage;
using kivora::InstanceMessageReader;
namespace instance = kivora::instance;

namespace {

// Builds frames by hand and with the encoders, feeds them to InstanceMessageReader and checks what
// comes out. A frame is an eight-byte header, the tag and then the payload length, both
// big-endian, followed by the payload: UTF-16 text for links, plain bytes for startup ids and
// tokens. The reader is driven in a loop: ask bytesWanted, append, then call next until it stops
// saying NeedMore. Well-framed content that isn't acceptable is a refused message, while a wrong
// tag or length is Malformed and ends the stream.
QByteArray header(quint32 tag, quint32 length) {
  QByteArray out(8, Qt::Uninitialized);
  qToBigEndian<quint32>(tag, out.data());
  qToBigEndian<quint32>(length, out.data() + 4);
  return out;
}

// Writes the low byte first whatever the machine's byte order, so "k" becomes 6B 00, followed by
// the two-byte terminator 00 00. Leaving the terminator out makes a payload that the encoder
// wouldn't send.
QByteArray utf16(const QString& text, bool terminate = true) {
  QByteArray out;
  for (QChar c : text) {
    out.append(static_cast<char>(c.unicode() & 0xFF));
    out.append(static_cast<char>(c.unicode() >> 8));
  }
  if (terminate) out.append(2, '\0');
  return out;
}

// The length always matches the payload, so frames made here test the content rules. Frames with a
// false length are put together from header() directly.
QByteArray linkFrame(const QByteArray& payload) {
  return header(instance::kLinkTag, static_cast<quint32>(payload.size())) + payload;
}

// kind and link are compared only when the status is Message, so malformed and unfinished cases
// leave them at their defaults.
struct ReadCase {
  const char* name;
  QByteArray bytes;
  InstanceMessageReader::Status status;
  InstanceMessage::Kind kind = InstanceMessage::Kind::Activate;
  QString link = {};
};

// Lets GoogleTest print the case's name in place of the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class InstanceMessageReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(InstanceMessageReadTest, ReadsTheFrame) {
  const ReadCase& c = GetParam();
  // Fed one byte at a time, as a slow peer would send it.
  InstanceMessageReader reader;
  InstanceMessage message;
  // Starts at NeedMore so that the loop is entered; it stops at the first other status or when the
  // bytes run out.
  auto status = InstanceMessageReader::Status::NeedMore;
  for (qsizetype i = 0; i < c.bytes.size() && status == InstanceMessageReader::Status::NeedMore; ++i) {
    // Zero wanted bytes means the reader takes no more, so appending would break its rule.
    if (reader.bytesWanted() == 0) break;
    reader.append(c.bytes.mid(i, 1));
    status = reader.next(message);
  }
  EXPECT_EQ(status, c.status);
  // A frame that isn't a message leaves nothing defined in the message to compare.
  if (c.status == InstanceMessageReader::Status::Message) {
    EXPECT_EQ(message.kind, c.kind);
    EXPECT_EQ(message.link, c.link);
  }
}

const QString kLongLink = QStringLiteral("kivora://") + QString(instance::kMaxLinkUnits - 9, QLatin1Char('a'));

// Refused cases have a valid length and bad text; malformed ones fail on the header. OddLength is
// 19 characters and a terminator, 40 bytes, plus one, giving 41. LengthAboveTheLimit adds 2 to
// stay even, so only the size can be at fault. The two cases with a length over the limit carry no
// payload, so the reader must reject them from the header alone, before waiting for the announced
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Frames, InstanceMessageReadTest,
    testing::Values(
        ReadCase{"SchemeLink", instance::encodeLink("kivora://invite/abc"), InstanceMessageReader::Status::Message,
                 InstanceMessage::Kind::Link, "kivora://invite/abc"},
        ReadCase{"InvitationOnTheSite", instance::encodeLink("https://kivora.app/i/abc"),
                 InstanceMessageReader::Status::Message, InstanceMessage::Kind::Link, "https://kivora.app/i/abc"},
        ReadCase{"ProfileOnTheSite", instance::encodeLink("https://kivora.app/u/ana"),
                 InstanceMessageReader::Status::Message, InstanceMessage::Kind::Link, "https://kivora.app/u/ana"},
        ReadCase{"LongestLink", instance::encodeLink(kLongLink), InstanceMessageReader::Status::Message,
                 InstanceMessage::Kind::Link, kLongLink},
        ReadCase{"BareScheme", linkFrame(utf16("kivora://")), InstanceMessageReader::Status::Message,
                 InstanceMessage::Kind::Link, "kivora://"},
        ReadCase{"SchemeInCapitals", linkFrame(utf16("KIVORA://invite/abc")), InstanceMessageReader::Status::Message,
                 InstanceMessage::Kind::RefusedLink},
        ReadCase{"SingleSlash", linkFrame(utf16("kivora:/invite/abc")), InstanceMessageReader::Status::Message,
                 InstanceMessage::Kind::RefusedLink},
        ReadCase{"OtherSitePath", linkFrame(utf16("https://kivora.app/x/abc")), InstanceMessageReader::Status::Message,
                 InstanceMessage::Kind::RefusedLink},
        ReadCase{"OtherHost", linkFrame(utf16("https://evil.example/i/abc")), InstanceMessageReader::Status::Message,
                 InstanceMessage::Kind::RefusedLink},
        ReadCase{"EmptyText", linkFrame(utf16("")), InstanceMessageReader::Status::Message,
                 InstanceMessage::Kind::RefusedLink},
        ReadCase{"NoTerminator", linkFrame(utf16("kivora://invite/ab", false)), InstanceMessageReader::Status::Message,
                 InstanceMessage::Kind::RefusedLink},
        ReadCase{"NulInside", linkFrame(utf16(QStringLiteral("kivora://a") + QChar(0) + QStringLiteral("b"))),
                 InstanceMessageReader::Status::Message, InstanceMessage::Kind::RefusedLink},
        ReadCase{"Activate", instance::encodeActivate(), InstanceMessageReader::Status::Message,
                 InstanceMessage::Kind::Activate},
        ReadCase{"CloseForUpdate", instance::encodeCloseForUpdate(), InstanceMessageReader::Status::Message,
                 InstanceMessage::Kind::CloseForUpdate},
        ReadCase{"OddLength", linkFrame(utf16("kivora://invite/abc") + "x"), InstanceMessageReader::Status::Malformed},
        ReadCase{"LengthBelowTheTerminator", linkFrame(QByteArray()), InstanceMessageReader::Status::Malformed},
        ReadCase{"LengthAboveTheLimit", header(instance::kLinkTag, instance::kMaxLinkPayload + 2),
                 InstanceMessageReader::Status::Malformed},
        ReadCase{"HugeLength", header(instance::kLinkTag, 0xFFFFFFFFu), InstanceMessageReader::Status::Malformed},
        ReadCase{"UnknownTag", header(0x41414141, 0), InstanceMessageReader::Status::Malformed},
        ReadCase{"ActivateWithPayload", header(instance::kActivateTag, 2) + QByteArray(2, 'x'),
                 InstanceMessageReader::Status::Malformed},
        ReadCase{"HeaderOnlyHalfSent", header(instance::kLinkTag, 40).left(5),
                 InstanceMessageReader::Status::NeedMore}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(InstanceMessageTest, ReadsFramesOneAfterAnotherAndNeverWantsMoreThanOneFrame) {
  InstanceMessageReader reader;
  // The frame without a payload sits between two links, so bytes left over from one frame would
  // spoil the next.
  const QByteArray stream =
      instance::encodeLink("kivora://a/1") + instance::encodeActivate() + instance::encodeLink("kivora://a/2");
  QStringList seen;
  qsizetype offset = 0;
  InstanceMessage message;
  while (offset < stream.size()) {
    // The caller reads no more than the reader asks for, so the bytes of a following frame are
    // never taken early. The amount must also stay above zero, or this loop wouldn't end.
    const qsizetype wanted = reader.bytesWanted();
    ASSERT_GT(wanted, 0);
    ASSERT_LE(wanted, instance::kHeaderBytes + static_cast<qsizetype>(instance::kMaxLinkPayload));
    reader.append(stream.mid(offset, wanted));
    offset += wanted;
    // A header that still needs its payload gives NeedMore and adds nothing to the list.
    if (reader.next(message) == InstanceMessageReader::Status::Message)
      seen.push_back(message.kind == InstanceMessage::Kind::Link ? message.link : QStringLiteral("activate"));
  }
  EXPECT_EQ(seen, (QStringList{"kivora://a/1", "activate", "kivora://a/2"}));
}

// Once malformed, the reader stays so: it wants no bytes, and a valid frame appended afterwards
// isn't read. After a bad length there is no telling where the next frame begins.
TEST(InstanceMessageTest, AMalformedFrameEndsTheStream) {
  InstanceMessageReader reader;
  reader.append(header(0x41414141, 0));
  InstanceMessage message;
  EXPECT_EQ(reader.next(message), InstanceMessageReader::Status::Malformed);
  reader.append(instance::encodeActivate());
  EXPECT_EQ(reader.bytesWanted(), 0);
  EXPECT_EQ(reader.next(message), InstanceMessageReader::Status::Malformed);
}

TEST(InstanceMessageTest, TheSenderRefusesLinksItCannotFrame) {
  // An empty result is how the encoder reports a link that it won't frame, so a sender has to
  // check for it. One character beyond the longest link is already too many.
  EXPECT_TRUE(instance::encodeLink(QString()).isEmpty());
  EXPECT_TRUE(instance::encodeLink(kLongLink + QLatin1Char('a')).isEmpty());
  const QByteArray longest = instance::encodeLink(kLongLink);
  // The longest link fills the payload limit exactly: kMaxLinkUnits characters and the terminator,
  // at two bytes each.
  EXPECT_EQ(longest.size(), instance::kHeaderBytes + static_cast<qsizetype>(instance::kMaxLinkPayload));
}

// Text from a command line and whether it should be handed over as a link; the last test of the
// file uses it.
struct LinkTestCase {
  const char* text;
  bool link;
};

// The later start's startup id and activation token.
struct ActivationCase {
  const char* name;
  QByteArray bytes;
  InstanceMessageReader::Status status;
  // Accepted ids need no kind of their own in the table, and the refused ones name theirs. For
  // malformed cases neither kind nor id is compared.
  InstanceMessage::Kind kind = InstanceMessage::Kind::Activation;
  kivora::ActivationId id = {};
};

// The same printing by name, for the activation cases.
void PrintTo(const ActivationCase& c, std::ostream* os) { *os << c.name; }

class InstanceActivationReadTest : public testing::TestWithParam<ActivationCase> {};

// Feeds the frame byte by byte as the link test does, but compares the activation, which holds
// both the id and which of the two kinds it is.
TEST_P(InstanceActivationReadTest, ReadsTheFrame) {
  const ActivationCase& c = GetParam();
  InstanceMessageReader reader;
  InstanceMessage message;
  auto status = InstanceMessageReader::Status::NeedMore;
  for (qsizetype i = 0; i < c.bytes.size() && status == InstanceMessageReader::Status::NeedMore; ++i) {
    if (reader.bytesWanted() == 0) break;
    reader.append(c.bytes.mid(i, 1));
    status = reader.next(message);
  }
  EXPECT_EQ(status, c.status);
  if (c.status == InstanceMessageReader::Status::Message) {
    EXPECT_EQ(message.kind, c.kind);
    EXPECT_EQ(message.activation, c.id);
  }
}

using IdKind = kivora::ActivationId::Kind;
// Exactly as long as an id may be, so one more byte must be refused by sender and reader alike.
const QByteArray kLongestId(instance::kMaxActivationIdBytes, 'x');

// A space, a NUL, a quote or a byte outside ASCII gives a refused message, since the frame itself
// is in order. Length 0 and one past the limit are malformed. The id with the NUL is built with an
// explicit size, because a plain C string would end after "a", and the accented letter counts as 2
// since it takes two bytes in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Frames, InstanceActivationReadTest,
    testing::Values(ActivationCase{"StartupId",
                                   instance::encodeStartupId("kwin-4012-host_TIME1234567"),
                                   InstanceMessageReader::Status::Message,
                                   InstanceMessage::Kind::Activation,
                                   {IdKind::StartupId, "kwin-4012-host_TIME1234567"}},
                    ActivationCase{"WaylandToken",
                                   instance::encodeActivationToken("a1b2c3d4"),
                                   InstanceMessageReader::Status::Message,
                                   InstanceMessage::Kind::Activation,
                                   {IdKind::ActivationToken, "a1b2c3d4"}},
                    ActivationCase{"LongestId",
                                   instance::encodeStartupId(kLongestId),
                                   InstanceMessageReader::Status::Message,
                                   InstanceMessage::Kind::Activation,
                                   {IdKind::StartupId, kLongestId}},
                    ActivationCase{"ASpaceIsRefused", header(instance::kStartupIdTag, 3) + "a b",
                                   InstanceMessageReader::Status::Message, InstanceMessage::Kind::RefusedActivation},
                    ActivationCase{"ANulIsRefused", header(instance::kActivationTokenTag, 3) + QByteArray("a\0b", 3),
                                   InstanceMessageReader::Status::Message, InstanceMessage::Kind::RefusedActivation},
                    ActivationCase{"NonAsciiIsRefused", header(instance::kActivationTokenTag, 2) + "\xc3\xa9",
                                   InstanceMessageReader::Status::Message, InstanceMessage::Kind::RefusedActivation},
                    ActivationCase{"AQuoteIsRefused", header(instance::kStartupIdTag, 3) + "a\"b",
                                   InstanceMessageReader::Status::Message, InstanceMessage::Kind::RefusedActivation},
                    ActivationCase{"EmptyIsMalformed", header(instance::kStartupIdTag, 0),
                                   InstanceMessageReader::Status::Malformed},
                    ActivationCase{"TooLongIsMalformed",
                                   header(instance::kActivationTokenTag, instance::kMaxActivationIdBytes + 1),
                                   InstanceMessageReader::Status::Malformed}),
    [](const auto& info) { return std::string(info.param.name); });

// The sender applies the same limits before framing, so a bad id gives an empty array and nothing
// to send. Backslash and tab are refused here besides the space and the excess length.
TEST(InstanceMessageTest, TheSenderFramesOnlyIdsThatMayTravel) {
  EXPECT_FALSE(instance::encodeStartupId("ok_TIME1").isEmpty());
  EXPECT_TRUE(instance::encodeStartupId("").isEmpty());
  EXPECT_TRUE(instance::encodeStartupId("with space").isEmpty());
  EXPECT_TRUE(instance::encodeActivationToken("back\\slash").isEmpty());
  EXPECT_TRUE(instance::encodeActivationToken(kLongestId + 'x').isEmpty());
  EXPECT_TRUE(instance::encodeActivationToken("tab\there").isEmpty());
}

TEST(InstanceMessageTest, TheLinkTestTakesOnlyTheProgramsLinks) {
  const LinkTestCase cases[] = {
      {"kivora://", true},
      {"kivora://channel/1/2", true},
      {"kivora:/", false},
      {"Kivora://x", false},
      {"https://kivora.app/i/code", true},
      {"https://kivora.app/u/name", true},
      {"https://kivora.app/i", false},
      {"https://www.kivora.app/i/code", false},
      {"http://kivora.app/i/code", false},
      {"--start-minimized", false},
      {"", false},
  };
  // The text is streamed into the message, so a failure names the case that broke even though one
  // test runs them all.
  for (const LinkTestCase& c : cases) EXPECT_EQ(instance::isHandOverLink(QString::fromUtf8(c.text)), c.link) << c.text;
}

}  // namespace
