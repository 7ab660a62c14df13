// Which addresses may serve an update package, how the package is named, and
// how a download server's answers are judged.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

#include "services/desktop/update_artifact_rules.h"
#include "services/desktop/verify_download.h"
#include "support/await.h"

namespace kivora {
namespace {

using test::await;

// Origins: a scheme, a host and, where it is not the default, a port. The loopback list uses plain
// http and always names its port.
const QStringList kHosts = {QStringLiteral("https://kivora.app"), QStringLiteral("https://download.kivora.app")};
const QStringList kLoopbackHosts = {QStringLiteral("http://127.0.0.1:8787"), QStringLiteral("http://localhost:8787")};

// One address with the expected answer; why is printed when the check fails.
struct Address {
  const char* url;
  bool allowed;
  const char* why;
};

class InstallerUrlAllowed : public ::testing::TestWithParam<Address> {};

TEST_P(InstallerUrlAllowed, FollowsTheAddressRule) {
  const Address& a = GetParam();
  const QUrl url(QString::fromUtf8(a.url));
  // Asks about both lists and joins the answers, so an address expected to be refused has to fail
  // under each of them.
  EXPECT_EQ(installerUrlAllowed(url, kHosts) || installerUrlAllowed(url, kLoopbackHosts), a.allowed) << a.why;
}

// Several refused rows would pass a simpler check. The lookalike host begins with the text of an
// allowed origin, so comparing prefixes is not enough. The row with user information has the right
// host. The encoded rows hide ".." or "/" behind percent signs, so the path must be judged in its
// decoded meaning too. In the accepted row with port 443, the port is the https default, the host
// and the ending match in either case, and the query is left out of the comparison.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallerUrlAllowed,
    ::testing::Values(
        Address{"https://kivora.app/download/linux/Kivora-0.3.89.tar.gz", true, "the site"},
        Address{"https://download.kivora.app/download/linux/Kivora-0.3.89.tar.gz", true, "the mirror host"},
        Address{"https://KIVORA.app:443/download/linux/k.TAR.GZ?v=2", true, "explicit 443, case, a query"},
        Address{"http://127.0.0.1:8787/download/linux/k.tar.gz", true, "loopback with its port"},
        Address{"http://localhost:8787/download/linux/k.tar.gz", true, "loopback by name"},
        Address{"http://kivora.app/download/linux/k.tar.gz", false, "plain text scheme"},
        Address{"https://kivora.app:8443/download/linux/k.tar.gz", false, "port 8443"},
        Address{"http://127.0.0.1:9999/download/linux/k.tar.gz", false, "loopback on another port"},
        Address{"http://127.0.0.1/download/linux/k.tar.gz", false, "loopback without the port"},
        Address{"https://127.0.0.1:8787/download/linux/k.tar.gz", false, "scheme differs from the origin"},
        Address{"https://kivora.app/download/linux/../linux/k.tar.gz", false, "parent segment"},
        Address{"https://kivora.app/download/linux/%2e%2e/k.tar.gz", false, "encoded parent segment"},
        Address{"https://kivora.app/download/linux/a%2F..%2Fk.tar.gz", false, "encoded slash and parent"},
        Address{"https://kivora.app/download/linux/./k.tar.gz", false, "dot segment"},
        Address{"https://kivora.app/download/linux/k.exe", false, "another platform's installer"},
        Address{"https://kivora.app/download/linux/k.zip", false, "another package format"},
        Address{"https://kivora.app/download/linux/k.deb", false, "another package format"},
        Address{"https://kivora.app/download/linux/.tar.gz", false, "an ending without a name"},
        Address{"https://kivora.app/download/windows/k.tar.gz", false, "another platform's folder"},
        Address{"https://kivora.app/linux/k.tar.gz", false, "outside the download folder"},
        Address{"https://evil.example/download/linux/k.tar.gz", false, "host outside the two"},
        Address{"https://kivora.app.evil.example/download/linux/k.tar.gz", false, "lookalike host"},
        Address{"https://user:pw@kivora.app/download/linux/k.tar.gz", false, "user information"},
        Address{"https://kivora.app/download/linux/k.tar.gz#x", false, "a fragment"},
        Address{"/download/linux/k.tar.gz", false, "relative"}, Address{"", false, "empty"},
        Address{"ftp://kivora.app/download/linux/k.tar.gz", false, "another scheme"}));

// Here the list itself holds the address's own origin, and it is still refused: an origin counts
// only as https on the default port or as loopback. An empty list allows nothing.
TEST(InstallerUrlAllowedHosts, RefusesHostsThatAreNeitherTlsNorLoopback) {
  const QUrl url(QStringLiteral("http://kivora.app:80/download/linux/k.tar.gz"));
  EXPECT_FALSE(installerUrlAllowed(url, {QStringLiteral("http://kivora.app:80")}));
  const QUrl tls(QStringLiteral("https://kivora.app:8443/download/linux/k.tar.gz"));
  EXPECT_FALSE(installerUrlAllowed(tls, {QStringLiteral("https://kivora.app:8443")}));
  EXPECT_FALSE(installerUrlAllowed(QUrl(QStringLiteral("https://kivora.app/download/linux/k.tar.gz")), {}));
}

TEST(UpdateArtifact, NamesThePackageAndThePlatform) {
  EXPECT_EQ(updatePlatform(), QStringLiteral("linux"));
  // The ending comes back in lower case whatever the address used, and the query does not disturb
  // it. An address with another ending gives an empty string.
  EXPECT_EQ(updateArtifactExtension(QUrl(QStringLiteral("https://kivora.app/download/linux/K.TAR.GZ?x=1"))),
            QStringLiteral(".tar.gz"));
  EXPECT_EQ(updateArtifactExtension(QUrl(QStringLiteral("https://kivora.app/download/linux/k.zip"))), QString());
}

// A status, the failure kind it maps to, and whether that kind is worth another try.
struct Status {
  int status;
  const char* kind;
  bool retried;
};

class UpdateStatusFailure : public ::testing::TestWithParam<Status> {};

// The kind from the first function is fed to the second, so a word changed in one and not in the
// other shows up here.
TEST_P(UpdateStatusFailure, ClassifiesAndDecidesTheRetry) {
  const QString kind = updateStatusFailureKind(GetParam().status);
  EXPECT_EQ(kind, QString::fromLatin1(GetParam().kind));
  EXPECT_EQ(updateFailureRetried(kind), GetParam().retried);
}

// 416 has a kind of its own and is retried. 408, 429 and the 5xx rows count as network trouble.
// The rest are final, including 301 and 204: a redirect or an answer without content is no
// package.
INSTANTIATE_TEST_SUITE_P(Table, UpdateStatusFailure,
                         ::testing::Values(Status{416, "range", true}, Status{408, "network", true},
                                           Status{429, "network", true}, Status{500, "network", true},
                                           Status{503, "network", true}, Status{404, "http", false},
                                           Status{403, "http", false}, Status{301, "http", false},
                                           Status{204, "http", false}));

// Covers kinds that no status row above produces. "incomplete" is retried, while "invalid_range"
// is not, unlike the similar "range" of a 416.
TEST(UpdateFailureRetried, RetriesOnlyPassingFailures) {
  EXPECT_TRUE(updateFailureRetried(QStringLiteral("incomplete")));
  EXPECT_FALSE(updateFailureRetried(QStringLiteral("size")));
  EXPECT_FALSE(updateFailureRetried(QStringLiteral("invalid_range")));
  EXPECT_FALSE(updateFailureRetried(QStringLiteral("http")));
}

// have is how many bytes are already on disk; size and contentLength are empty when unknown, which
// skips their comparison. complete is the full length the call should return, or empty when the
// answer must be refused.
struct Range {
  const char* header;
  qint64 have;
  std::optional<qint64> size;
  std::optional<qint64> contentLength;
  std::optional<qint64> complete;
  const char* why;
};

class UpdateContinuedRange : public ::testing::TestWithParam<Range> {};

TEST_P(UpdateContinuedRange, AcceptsOnlyAnAnswerThatContinuesTheFile) {
  const Range& r = GetParam();
  EXPECT_EQ(continuedLength(QByteArray(r.header), r.have, r.size, r.contentLength), r.complete) << r.why;
}

// 10 times 1048576; the next one is 24 times 1048576.
constexpr qint64 k10MiB = 10'485'760;
constexpr qint64 k24MiB = 25'165'824;

// The last position in the header is inclusive, so a file of 25165824 bytes ends at 25165823.
// Continuing at 10485760 leaves 14680064 bytes, which the content length must equal when it is
// given. The row over the cap is consistent in itself, 0 to 1073741824 of 1073741825, so its size
// alone, one byte over 1 GiB, refuses it. The huge number does not fit in 64 bits. A pattern
// ending in "$" may match before a final line feed, which is why that row exists.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateContinuedRange,
    ::testing::Values(
        Range{"bytes 10485760-25165823/25165824", k10MiB, k24MiB, k24MiB - k10MiB, k24MiB, "continues at 10 MiB"},
        Range{"bytes 10485760-25165823/25165824", k10MiB, std::nullopt, std::nullopt, k24MiB, "no size known"},
        Range{"bytes 0-99/100", 0, 100, 100, 100, "from the start"},
        Range{"bytes 10485759-25165823/25165824", k10MiB, k24MiB, std::nullopt, std::nullopt, "wrong start"},
        Range{"bytes 0-25165823/25165824", k10MiB, k24MiB, std::nullopt, std::nullopt, "starts at 0"},
        Range{"bytes 10485760-25165824/25165824", k10MiB, k24MiB, std::nullopt, std::nullopt, "last past end"},
        Range{"bytes 10485760-10485759/25165824", k10MiB, k24MiB, std::nullopt, std::nullopt, "last before first"},
        Range{"bytes 10485760-25165823/25165824", k10MiB, 25165825, std::nullopt, std::nullopt, "size differs"},
        Range{"bytes 10485760-25165823/25165824", k10MiB, k24MiB, 5, std::nullopt, "content length differs"},
        Range{"bytes 0-1073741824/1073741825", 0, std::nullopt, std::nullopt, std::nullopt, "over the cap"},
        Range{"bytes 0-99/*", 0, std::nullopt, std::nullopt, std::nullopt, "unknown complete length"},
        Range{"bytes */100", 0, std::nullopt, std::nullopt, std::nullopt, "unsatisfied form"},
        Range{"items 0-99/100", 0, std::nullopt, std::nullopt, std::nullopt, "another unit"},
        Range{" bytes 0-99/100", 0, std::nullopt, std::nullopt, std::nullopt, "leading space"},
        Range{"bytes 0-99999999999999999999/100", 0, std::nullopt, std::nullopt, std::nullopt, "huge number"},
        Range{"bytes 0-99/100\n", 0, std::nullopt, std::nullopt, std::nullopt, "trailing line feed"},
        Range{"", 0, std::nullopt, std::nullopt, std::nullopt, "missing"}));

// Both letter cases count as hex digits, and the length has to be exact.
TEST(UpdateDigest, AcceptsOnlySixtyFourHexDigits) {
  EXPECT_TRUE(updateDigestWellFormed(QString(64, QLatin1Char('a'))));
  EXPECT_TRUE(updateDigestWellFormed(QString(32, QLatin1Char('F')) + QString(32, QLatin1Char('0'))));
  EXPECT_FALSE(updateDigestWellFormed(QString(63, QLatin1Char('a'))));
  EXPECT_FALSE(updateDigestWellFormed(QString(65, QLatin1Char('a'))));
  EXPECT_FALSE(updateDigestWellFormed(QString(63, QLatin1Char('a')) + QLatin1Char('g')));
  // 64 good digits and a line feed: an end anchor that tolerates a final line feed would let this
  // through.
  EXPECT_FALSE(updateDigestWellFormed(QString(64, QLatin1Char('a')) + QLatin1Char('\n')));
}

// Hashes a real file through the asynchronous call. A wrong digest, a malformed one and a missing
// file all end as false and not as an exception.
TEST(UpdateVerifyDownload, ComparesTheFilesDigestOnAWorker) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("k.tar.gz.partial"));
  // Over two 1 MiB pieces, so the digest covers more than one read.
  QByteArray body(2 * 1024 * 1024 + 123, Qt::Uninitialized);
  // The pattern repeats every 251 bytes, and 1 MiB is not a multiple of 251: the second piece
  // begins 149 bytes into the pattern. A piece read twice or in the wrong order would therefore
  // change the digest.
  for (qsizetype i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31 % 251);
  {
    // The inner scope closes the file, so all bytes are written out before the worker opens it.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(body), body.size());
  }
  const QString digest = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
  EXPECT_TRUE(await(verifyDownload(path, digest)));
  // toHex() gives lower case, so this checks that the comparison ignores the case of the digits.
  EXPECT_TRUE(await(verifyDownload(path, digest.toUpper())));
  QString other = digest;
  // Swaps the first digit for another hex digit. The digest stays well formed, so the refusal has
  // to come from comparing it with the file.
  other[0] = other[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
  EXPECT_FALSE(await(verifyDownload(path, other)));
  EXPECT_FALSE(await(verifyDownload(path, QStringLiteral("not a digest"))));
  EXPECT_FALSE(await(verifyDownload(dir.filePath(QStringLiteral("missing")), digest)));
}

}  // namespace
}  // namespace kivora
