// The failure key and log kind of each update error, and the bounded local
// failure log.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include "model/json.h"
#include "services/desktop/update_failure_log.h"

namespace kivora {
namespace {

// An error as the updater meets it, and the two words expected for it: key and kind. transferKind
// is filled in only for the transfer family.
struct FailureCase {
  UpdateErrorFamily family;
  const char* transferKind;
  const char* step;
  const char* key;
  const char* kind;
};

class UpdateFailureWording : public ::testing::TestWithParam<FailureCase> {};

// Both words are compared as one value, so a row fails when either differs.
TEST_P(UpdateFailureWording, NamesTheKeyAndTheKind) {
  const FailureCase& w = GetParam();
  EXPECT_EQ(updateFailureWords({w.family, QString::fromLatin1(w.transferKind)}, QString::fromLatin1(w.step)),
            (UpdateFailureWords{QString::fromLatin1(w.key), QString::fromLatin1(w.kind)}));
}

using F = UpdateErrorFamily;
// Two families need more than their name. A format error gives the hash key during
// installer_verify and the package key in the other steps listed. A transfer error gives the
// network key for "network" and "incomplete" and the package key for the other kinds, while its
// logged kind is "platform" in all rows. A plain network error logs "network" instead.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateFailureWording,
    ::testing::Values(FailureCase{F::timeout, "", "manifest_request", "updateFailureTimeout", "timeout"},
                      FailureCase{F::format, "", "installer_verify", "updateFailureHash", "invalid_data"},
                      FailureCase{F::format, "", "manifest_request", "updateFailurePackage", "invalid_data"},
                      FailureCase{F::format, "", "installer_metadata", "updateFailurePackage", "invalid_data"},
                      FailureCase{F::state, "", "preferences", "updateFailureInstall", "failed_update_attempt"},
                      FailureCase{F::network, "", "installer_request", "updateFailureNetwork", "network"},
                      FailureCase{F::transfer, "network", "installer_request", "updateFailureNetwork", "platform"},
                      FailureCase{F::transfer, "incomplete", "installer_request", "updateFailureNetwork", "platform"},
                      FailureCase{F::transfer, "http", "installer_request", "updateFailurePackage", "platform"},
                      FailureCase{F::transfer, "range", "installer_request", "updateFailurePackage", "platform"},
                      FailureCase{F::transfer, "invalid_range", "installer_request", "updateFailurePackage",
                                  "platform"},
                      FailureCase{F::transfer, "size", "installer_request", "updateFailurePackage", "platform"},
                      FailureCase{F::filesystem, "", "installer_cache", "updateFailureDisk", "filesystem"},
                      FailureCase{F::other, "", "installer_cache", "updateFailurePackage", "platform"}));

// A log whose last line ends in a line feed splits into one empty extra part, which is dropped so
// that the size equals the number of entries. A file that cannot be opened gives an empty list.
QList<QByteArray> logLines(const QString& folder) {
  QFile f(folder + QStringLiteral("/client-errors.jsonl"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  QList<QByteArray> lines = f.readAll().split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// A fixed moment with 123 milliseconds; in UTC it reads 2023-11-14T22:13:20.123Z, the text
// expected in the log.
const QDateTime kAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, QTimeZone::utc());

TEST(UpdateFailureLog, AppendsOneLinePerFailure) {
  QTemporaryDir dir;
  // This only builds a path. The folder does not exist yet, so the first append has to create it.
  const QString folder = dir.filePath(QStringLiteral("support"));
  ASSERT_TRUE(
      appendUpdateFailureLog(folder, QStringLiteral("manifest_request"), QStringLiteral("invalid_data"), 200, kAt));
  ASSERT_TRUE(appendUpdateFailureLog(folder, QStringLiteral("installer_request"), QStringLiteral("network"),
                                     std::nullopt, kAt));
  const QList<QByteArray> lines = logLines(folder);
  ASSERT_EQ(lines.size(), 2);
  const Json first = parseJson(lines[0]);
  // Compared as parsed values, so the spacing and the line break in the expected text do not
  // matter.
  EXPECT_EQ(first, Json::parse(R"({"event":"updater_check","at":"2023-11-14T22:13:20.123Z","platform":"linux",
                                  "step":"manifest_request","kind":"invalid_data","http_status":200})"));
  const Json second = parseJson(lines[1]);
  EXPECT_EQ(second["kind"], "network");
  // Without a status the field is left out, not written as null.
  EXPECT_FALSE(second.contains("http_status"));
}

TEST(UpdateFailureLog, ReplacesALogThatReachedItsLimit) {
  QTemporaryDir dir;
  {
    QFile f(dir.filePath(QStringLiteral("client-errors.jsonl")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // More than the limit of 262144 bytes and without a line feed. If the new entry were added
    // behind it, the single line would not parse as JSON below.
    ASSERT_EQ(f.write(QByteArray(300'000, 'x')), 300'000);
  }
  ASSERT_TRUE(appendUpdateFailureLog(dir.path(), QStringLiteral("installer_verify"), QStringLiteral("invalid_data"),
                                     std::nullopt, kAt));
  const QList<QByteArray> lines = logLines(dir.path());
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(parseJson(lines[0])["step"], "installer_verify");
}

TEST(UpdateFailureLog, AppendsBelowTheLimit) {
  QTemporaryDir dir;
  {
    QFile f(dir.filePath(QStringLiteral("client-errors.jsonl")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 262143 plus the line feed is 262144 bytes, or 256 KiB. The line feed matters to the check:
    // an entry added behind it would make two lines, so a count of one proves that the log was
    // replaced.
    ASSERT_EQ(f.write(QByteArray(262'143, 'x') + '\n'), 262'144);
  }
  // Exactly at the limit is replaced too.
  ASSERT_TRUE(appendUpdateFailureLog(dir.path(), QStringLiteral("a"), QStringLiteral("b"), std::nullopt, kAt));
  EXPECT_EQ(logLines(dir.path()).size(), 1);
  ASSERT_TRUE(appendUpdateFailureLog(dir.path(), QStringLiteral("c"), QStringLiteral("d"), std::nullopt, kAt));
  // The replaced log is small again, so this entry is added behind the first.
  EXPECT_EQ(logLines(dir.path()).size(), 2);
}

TEST(UpdateFailureLog, ReportsAFolderItCannotCreate) {
  QTemporaryDir dir;
  // An ordinary file takes the place of the parent folder, so "file/sub" cannot be created. The
  // call reports that with false.
  QFile blocker(dir.filePath(QStringLiteral("file")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_FALSE(appendUpdateFailureLog(dir.filePath(QStringLiteral("file/sub")), QStringLiteral("a"),
                                      QStringLiteral("b"), std::nullopt, kAt));
}

}  // namespace
}  // namespace kivora
