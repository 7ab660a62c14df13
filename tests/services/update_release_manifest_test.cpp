// Reading the release manifest: which releases count as newer, and which
// manifests are refused at which step.
#include <gtest/gtest.h>

#include <variant>

#include "services/desktop/release_manifest.h"

namespace kivora {
namespace {

// Checks the decisions made on a release manifest before anything is downloaded. Version texts are
// compared part by part, and the build number decides only between equal versions. Decoding turns
// JSON bytes into either a ReleaseManifest or a ManifestRefusal naming the step and reason. The
// manifest keeps its JSON in `raw`, from which readInstallerMetadata later takes the address,
// digest and mirrors to fill `sources`. The tables drive each stage on its own, so the metadata
// test fills `raw` by hand instead of decoding first.
struct Versions {
  const char* version;
  const char* running;
  // The sign of `version` against `running`: 1 when it is higher, 0 when equal, -1 when lower.
  int order;
};

class UpdateCompareVersions : public ::testing::TestWithParam<Versions> {};

TEST_P(UpdateCompareVersions, ComparesPartByPart) {
  EXPECT_EQ(compareVersions(QString::fromLatin1(GetParam().version), QString::fromLatin1(GetParam().running)),
            GetParam().order);
}

// Parts compare as numbers, so 0.10.0 is above 0.9.9 although its text sorts lower. Missing or
// non-numeric parts count as 0, which makes "0.3", "0.3.x" and "0.3.0" equal, and anything after
// "+" is left out.
INSTANTIATE_TEST_SUITE_P(Table, UpdateCompareVersions,
                         ::testing::Values(Versions{"0.3.89", "0.3.88+101", 1}, Versions{"0.3.88", "0.3.88+101", 0},
                                           Versions{"0.3.87", "0.3.88+101", -1}, Versions{"0.10.0", "0.9.9", 1},
                                           Versions{"1", "0.99.99", 1}, Versions{"0.3", "0.3.0", 0},
                                           Versions{"0.3.x", "0.3.0", 0}, Versions{"0.3.88+999", "0.3.88+101", 0},
                                           Versions{"", "0.0.0", 0}, Versions{"0.4.0", "0.3.88+101", 1}));

// The overload with one argument compares against the client's own version, so these expectations
// hold only while that is 0.3.88 and have to move with it.
TEST(UpdateCompareWithClient, ComparesWithTheRunningClient) {
  EXPECT_EQ(compareVersions(QStringLiteral("0.3.88")), 0);
  EXPECT_EQ(compareVersions(QStringLiteral("0.3.89")), 1);
  EXPECT_EQ(compareVersions(QStringLiteral("0.3.87")), -1);
}

TEST(UpdateNewerRelease, TakesAHigherBuildOfTheSameVersion) {
  // The text after "+" is the running build, 101. Build 102 of 0.3.88 is therefore newer and 101
  // is not, while for 0.3.87 and 0.3.89 the version decides, whatever the build.
  const QString running = QStringLiteral("0.3.88+101");
  EXPECT_TRUE(isNewerRelease(QStringLiteral("0.3.88"), 102, running));
  EXPECT_FALSE(isNewerRelease(QStringLiteral("0.3.88"), 101, running));
  EXPECT_FALSE(isNewerRelease(QStringLiteral("0.3.87"), 500, running));
  EXPECT_TRUE(isNewerRelease(QStringLiteral("0.3.89"), 1, running));
  // Equal by comparison but not the same text: not newer by build.
  EXPECT_FALSE(isNewerRelease(QStringLiteral("0.3.088"), 102, running));
}

struct Decoded {
  const char* body;
  const char* step;  // empty when accepted
  const char* reason;
};

class UpdateManifestDecode : public ::testing::TestWithParam<Decoded> {};

TEST_P(UpdateManifestDecode, RefusesAtTheRightStep) {
  const auto result = decodeReleaseManifest(QByteArray(GetParam().body));
  // An empty step marks a row that must be accepted; its reason is not looked at.
  if (*GetParam().step == '\0') {
    ASSERT_TRUE(std::holds_alternative<ReleaseManifest>(result)) << GetParam().body;
    return;
  }
  // Has to stop the test on failure, because std::get below throws when the variant holds the
  // other type.
  ASSERT_TRUE(std::holds_alternative<ManifestRefusal>(result)) << GetParam().body;
  // The parentheses around the expected refusal keep the macro from splitting its arguments at the
  // comma inside the braces.
  EXPECT_EQ(std::get<ManifestRefusal>(result),
            (ManifestRefusal{QString::fromLatin1(GetParam().step), QString::fromLatin1(GetParam().reason)}));
}

// The build must be a positive JSON integer: 0, "102" and 102.0 are all refused. The version needs
// exactly three numeric parts with nothing around them; the \n in the raw string is a JSON escape,
// so that version really ends in a line break. The size may be absent or come as `size` or
// `bytes`, but when present it must be a positive number, and it has its own reason, "artifact
// size".
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateManifestDecode,
    ::testing::Values(Decoded{R"({"version":"0.3.89","build":102})", "", ""},
                      Decoded{R"({"version":"0.3.89","build":102,"size":25165824})", "", ""},
                      Decoded{R"({"version":"0.3.89","build":102,"bytes":7})", "", ""},
                      Decoded{R"({"version":"0.3.89","build":0})", "manifest_decode", "manifest fields"},
                      Decoded{R"({"version":"0.3.89","build":"102"})", "manifest_decode", "manifest fields"},
                      Decoded{R"({"version":"0.3.89","build":102.0})", "manifest_decode", "manifest fields"},
                      Decoded{R"({"version":"0.3.89"})", "manifest_decode", "manifest fields"},
                      Decoded{R"({"version":"0.3","build":1})", "manifest_decode", "manifest fields"},
                      Decoded{R"({"version":"v0.3.89","build":1})", "manifest_decode", "manifest fields"},
                      Decoded{R"({"version":"0.3.89\n","build":1})", "manifest_decode", "manifest fields"},
                      Decoded{R"({"version":3,"build":1})", "manifest_decode", "manifest fields"},
                      Decoded{R"([1,2])", "manifest_decode", "manifest fields"},
                      Decoded{"not json", "manifest_decode", "manifest fields"},
                      Decoded{"", "manifest_decode", "manifest fields"},
                      Decoded{R"({"version":"0.3.89","build":1,"size":0})", "manifest_decode", "artifact size"},
                      Decoded{R"({"version":"0.3.89","build":1,"size":"5"})", "manifest_decode", "artifact size"},
                      Decoded{R"({"version":"0.3.89","build":1,"bytes":-1})", "manifest_decode", "artifact size"}));

TEST(UpdateManifestFields, KeepsAndTheLabel) {
  const auto result = decodeReleaseManifest(R"({"version":"0.3.89","build":102,"size":25165824,"notas":"x"})");
  ASSERT_TRUE(std::holds_alternative<ReleaseManifest>(result));
  const ReleaseManifest& m = std::get<ReleaseManifest>(result);
  EXPECT_EQ(m.label(), QStringLiteral("0.3.89+102"));
  EXPECT_EQ(m.size, 25165824);
  // A field the decoder has no use for survives in `raw`. The metadata step depends on `raw` too,
  // as it reads its fields from there.
  EXPECT_EQ(m.raw["notas"], "x");
}

// The origins an installer address may come from. Both are listed so that the main address and the
// mirror can differ in host and still be accepted.
const QStringList kDevHosts = {QStringLiteral("http://127.0.0.1:8787"), QStringLiteral("http://localhost:8787")};
constexpr const char* kGood = "http://127.0.0.1:8787/download/linux/Kivora-0.3.89.tar.gz";
constexpr const char* kMirror = "http://localhost:8787/download/linux/Kivora-0.3.89.tar.gz";
// 64 hex digits, the length of a SHA-256 digest in hex; the table's "abc" is refused as a digest.
const std::string kDigest(64, 'a');

struct Metadata {
  Json fields;
  const char* reason;  // empty when accepted
  // Counts the main address as well as the mirrors, after repeats are dropped.
  int sources;
};

class UpdateInstallerMetadata : public ::testing::TestWithParam<Metadata> {};

TEST_P(UpdateInstallerMetadata, ChecksAddressesDigestAndMirrors) {
  ReleaseManifest m;
  m.raw = GetParam().fields;
  const std::optional<ManifestRefusal> refusal = readInstallerMetadata(m, kDevHosts);
  if (*GetParam().reason == '\0') {
    ASSERT_FALSE(refusal) << refusal->reason.toStdString();
    EXPECT_EQ(m.sources.size(), GetParam().sources);
    // The main address must stay ahead of the mirrors in the list.
    EXPECT_EQ(m.sources.first(), QUrl(QString::fromLatin1(kGood)));
    return;
  }
  ASSERT_TRUE(refusal);
  EXPECT_EQ(*refusal, (ManifestRefusal{QStringLiteral("installer_metadata"), QString::fromLatin1(GetParam().reason)}));
  // Holds even when the main address was fine and only a later mirror was refused, so a caller
  // never finds a partly filled list.
  EXPECT_TRUE(m.sources.isEmpty());
}

// Five mirrors are refused even though all are the same address, so the limit applies to the list
// as written, before repeats are skipped. A `mirrors` value that is not a list gives "mirrors",
// whereas a bad entry inside a list gives "mirror URL". A missing address and one of the wrong
// type share the reason "installer URL".
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateInstallerMetadata,
    ::testing::Values(
        Metadata{{{"url", kGood}, {"sha256", kDigest}}, "", 1},
        Metadata{{{"url", kGood}, {"sha256", kDigest}, {"mirrors", {kMirror}}}, "", 2},
        // A mirror equal to an earlier source is skipped.
        Metadata{{{"url", kGood}, {"sha256", kDigest}, {"mirrors", {kMirror, kGood, kMirror}}}, "", 2},
        Metadata{{{"url", "https://evil.example/download/linux/k.tar.gz"}, {"sha256", kDigest}}, "installer URL", 0},
        Metadata{{{"url", 5}, {"sha256", kDigest}}, "installer URL", 0},
        Metadata{{{"sha256", kDigest}}, "installer URL", 0}, Metadata{{{"url", kGood}, {"sha256", "abc"}}, "digest", 0},
        Metadata{{{"url", kGood}}, "digest", 0},
        Metadata{{{"url", kGood}, {"sha256", kDigest}, {"mirrors", kMirror}}, "mirrors", 0},
        Metadata{{{"url", kGood}, {"sha256", kDigest}, {"mirrors", {kMirror, kMirror, kMirror, kMirror, kMirror}}},
                 "mirrors",
                 0},
        Metadata{{{"url", kGood}, {"sha256", kDigest}, {"mirrors", {kMirror, 3}}}, "mirror URL", 0},
        Metadata{
            {{"url", kGood}, {"sha256", kDigest}, {"mirrors", {"http://evil.example:8787/download/linux/k.tar.gz"}}},
            "mirror URL",
            0}));

}  // namespace
}  // namespace kivora
