// Checks against references from outside this code: message-id order
// against a big-integer oracle, base64url against the RFC 4648 vectors, and
// reference resolution against the RFC 3986 examples.
#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>
#include <random>

#include "model/base64url.h"
#include "model/records/message.h"
#include "model/records/message_ids.h"
#include "model/url_reference.h"

namespace kivora {
using boost::multiprecision::cpp_int;

namespace {

// Builds an id of 1 to 40 digits, well past the 19 or 20 that fit in 64 bits, so a comparison that
// converts to an integer cannot pass. The ten values of kind are equally likely: one gives a
// minus, one a plus, one a run of nines, one leading zeros, and the other six plain digits.
QString randomId(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> length(1, 40);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> shape(0, 9);
  QString s;
  const int n = length(rng);
  const int kind = shape(rng);
  if (kind == 0) s += u'-';
  if (kind == 1) s += u'+';
  // With kind 2 and n = 10 the first five digits are 9, so two such ids differ only further in.
  // With kind 3 the first three are 0. No digit is drawn for those fixed places, so changing them
  // shifts all later ids of the run.
  for (int i = 0; i < n; ++i) {
    // Some ids share long prefixes, some carry leading zeros.
    const int d = (kind == 2 && i < n / 2) ? 9 : (kind == 3 && i < 3) ? 0 : digit(rng);
    s += QChar(u'0' + d);
  }
  return s;
}

// Reduces a result to -1, 0 or 1, for example 5 to 1 - 0 = 1, so a comparison may return any
// magnitude as long as its sign is right.
int sign(int v) { return (v > 0) - (v < 0); }

// The oracle's own reading: boost takes a leading 0 for octal, so the sign
// and leading zeros are removed first.
cpp_int oracle(const QString& id) {
  // "-007" loses its sign, then its zeros, and comes back as -7. The last digit is always kept, so
  // "000" becomes "0" and not an empty text that boost would refuse.
  QString digits = id;
  const bool negative = digits.startsWith(u'-');
  if (negative || digits.startsWith(u'+')) digits.remove(0, 1);
  while (digits.size() > 1 && digits.startsWith(u'0')) digits.remove(0, 1);
  const cpp_int v(digits.toStdString());
  // Negating a cpp_int may yield an expression object instead of a number, so the explicit
  // conversion gives both branches the same type.
  return negative ? cpp_int(-v) : v;
}

TEST(MessageIdOrder, MatchesABigIntegerOracle) {
  std::mt19937_64 rng(20240501);  // fixed: the same ids every run
  for (int i = 0; i < 20000; ++i) {
    const QString a = randomId(rng);
    // Two random ids are seldom equal, so every fifth pair is made equal on purpose. Otherwise the
    // result 0 would hardly be tested.
    const QString b = (i % 5 == 0) ? a : randomId(rng);
    const cpp_int x = oracle(a);
    const cpp_int y = oracle(b);
    const int expected = x < y ? -1 : (x > y ? 1 : 0);
    const auto got = compareDecimalIds(a, b);
    ASSERT_TRUE(got.has_value()) << a.toStdString() << " " << b.toStdString();
    ASSERT_EQ(sign(*got), expected) << a.toStdString() << " vs " << b.toStdString();
    // The same pair goes through whole records too, so the order of messages must agree with the
    // order of their raw ids.
    const Message ma(Json{{"id", a.toStdString()}});
    const Message mb(Json{{"id", b.toStdString()}});
    ASSERT_EQ(sign(compareMessageIds(ma, mb)), expected);
  }
}

TEST(MessageIdOrder, HundredDigitIdsAndNonNumbers) {
  // These are 10^100 - 1 and 10^100. A plain text comparison would get them backwards, as "1"
  // sorts before "9"; the longer number has to win.
  const QString hundred = QString(100, u'9');
  const QString hundredAndOne = QStringLiteral("1") + QString(100, u'0');
  EXPECT_EQ(compareDecimalIds(hundred, hundredAndOne), -1);
  EXPECT_EQ(compareDecimalIds(hundredAndOne, hundred), 1);
  EXPECT_EQ(compareDecimalIds(QStringLiteral("-0"), QStringLiteral("0")), 0);
  // Only ASCII digits behind at most one sign count as a number. Spaces are not trimmed, and the
  // last entry is a full-width 1, which Unicode calls a digit but which must be refused too.
  for (const char* bad : {"", "-", "+", "1.5", "1e3", " 1", "1 ", "0x10", "１"}) {
    EXPECT_FALSE(compareDecimalIds(QString::fromUtf8(bad), QStringLiteral("1")).has_value()) << bad;
  }
}

// RFC 4648 section 10, in the URL alphabet without padding, plus the two
// characters that differ from standard base64.
TEST(Base64Url, Rfc4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64UrlEncode(QByteArray(plain)), QByteArray(encoded)) << plain;
    EXPECT_EQ(base64UrlDecode(QString::fromLatin1(encoded)), QByteArray(plain)) << encoded;
    // Padding is optional when decoding: "Zg" grows to "Zg==" and "Zm8" to "Zm8=", and both forms
    // must give the same bytes. Encoding never adds it.
    QString padded = QString::fromLatin1(encoded);
    while (padded.size() % 4) padded += u'=';
    EXPECT_EQ(base64UrlDecode(padded), QByteArray(plain)) << padded.toStdString();
  }
  // The 24 bits of fb ff bf split into the 6-bit values 62, 63, 62, 63, which are the two
  // characters this alphabet writes as "-" and "_".
  const QByteArray high("\xfb\xff\xbf", 3);
  EXPECT_EQ(base64UrlEncode(high), QByteArray("-_-_"));
  EXPECT_EQ(base64UrlDecode(u"-_-_"), high);
  // Refused are the standard alphabet, padding in the middle or in excess, spaces and non-ASCII
  // text. "Z" and "Zm9vY" leave one character over, and its 6 bits cannot fill a byte.
  for (const char16_t* bad : {u"+/8", u"Zm9v=Yg", u"Z", u"Zm9vY", u"Zg===", u"Zm 9v", u"Zm8==", u"é"}) {
    EXPECT_FALSE(base64UrlDecode(QStringView(bad)).has_value()) << QString::fromUtf16(bad).toStdString();
  }
}

// RFC 3986 section 5.4: normal and abnormal examples over one base.
TEST(UrlReference, Rfc3986Examples) {
  // Resolution first drops the last segment "d;p", so "../g" climbs from /b/c/ to /b/g. Further
  // ".." steps stop at the root, while dots inside a query or fragment are left alone.
  const QUrl base(QStringLiteral("http://a/b/c/d;p?q"));
  const std::pair<const char*, const char*> examples[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const auto& [ref, expected] : examples) {
    EXPECT_EQ(resolveReference(base, QString::fromLatin1(ref)).toString(QUrl::FullyEncoded),
              QString::fromLatin1(expected))
        << ref;
  }
  // The API base of the client: an absolute path keeps the host, a bare name
  // stays under "/api/".
  const QUrl api(QStringLiteral("https://api.kivora.app/api/v1"));
  EXPECT_EQ(resolveReference(api, QStringLiteral("/media/1")).toString(),
            QStringLiteral("https://api.kivora.app/media/1"));
  // The base path has no slash at its end, so "v1" counts as a file name and is replaced. With
  // "/api/v1/" as the base the result would be /api/v1/file.png.
  EXPECT_EQ(resolveReference(api, QStringLiteral("file.png")).toString(),
            QStringLiteral("https://api.kivora.app/api/file.png"));
  EXPECT_EQ(resolveReference(api, QStringLiteral("https://cdn.example/x")).toString(),
            QStringLiteral("https://cdn.example/x"));
  // The bracket of the IPv6 host is never closed. Such a reference must give an invalid URL and
  // not fall back to the base.
  EXPECT_FALSE(resolveReference(api, QStringLiteral("http://[::1")).isValid());
}

}  // namespace

}  // namespace kivora
