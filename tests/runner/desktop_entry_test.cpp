// The desktop entry that registers the program for "kivora://" links.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/source_tree.h"

namespace {

// Runs the install script in a throwaway home folder and checks the desktop entry it writes. Each
// test calls install(), which returns the exit code, the error output and the bytes of the entry,
// and then compares these with what a desktop needs to start the program for a link. The tests
// cover a normal run, a repeated one, a path that needs quoting, arguments that are no program,
// and a machine without the desktop tools.
struct Installed {
  // Stays -1 when the script does not finish within 20 seconds, which a test that expects 0
  // reports as a failure.
  int exitCode = -1;
  // Empty when the script left no entry that could be opened.
  QByteArray entry;
  QString error;
};

Installed install(const QTemporaryDir& home, const QString& program, const QString& path = QString()) {
  QProcess script;
  // Starts from the real environment and replaces the home and XDG folders, so the script finds
  // its tools but writes inside the temporary folder.
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("XDG_DATA_HOME", home.filePath("data"));
  env.insert("XDG_CONFIG_HOME", home.filePath("config"));
  // A null path keeps the inherited PATH.
  if (!path.isNull()) env.insert("PATH", path);
  script.setProcessEnvironment(env);
  // bash is named by its full path, so it starts even when PATH is narrowed to a few tools.
  script.start("/bin/bash", {kivora::test::sourcePath(QStringLiteral("scripts/install-desktop-entry")), program});
  Installed result;
  if (!script.waitForFinished(20000)) return result;
  result.exitCode = script.exitCode();
  result.error = QString::fromUtf8(script.readAllStandardError());
  QFile entry(home.filePath("data/applications/kivora.desktop"));
  if (entry.open(QIODevice::ReadOnly)) result.entry = entry.readAll();
  return result;
}

TEST(DesktopEntryTest, RegistersTheProgramForKivoraLinks) {
  QTemporaryDir home;
  const Installed r = install(home, KIVORA_PROGRAM_BIN);
  ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
  // The entry holds the path with symbolic links resolved, so the expected one is resolved too.
  const QString program = QFileInfo(KIVORA_PROGRAM_BIN).canonicalFilePath();
  EXPECT_TRUE(r.entry.startsWith("[Desktop Entry]\n"));
  EXPECT_TRUE(r.entry.contains("\nType=Application\n"));
  EXPECT_TRUE(r.entry.contains("\nName=Kivora\n"));
  // The newlines on both sides make this match a whole line. %u is where the desktop puts the
  // link.
  EXPECT_TRUE(r.entry.contains("\nExec=\"" + program.toUtf8() + "\" %u\n")) << r.entry.toStdString();
  EXPECT_TRUE(r.entry.contains("\nMimeType=x-scheme-handler/kivora;x-scheme-handler/qosocial-kivora;\n"))
      << "the program's own links and the social sign-in's return";
}

TEST(DesktopEntryTest, RunningItAgainChangesNothing) {
  QTemporaryDir home;
  ASSERT_EQ(install(home, KIVORA_PROGRAM_BIN).exitCode, 0);
  const QString path = home.filePath("data/applications/kivora.desktop");
  const QDateTime written = QFileInfo(path).lastModified();
  const QByteArray first = install(home, KIVORA_PROGRAM_BIN).entry;
  // An equal time shows that the second run did not rewrite the file, which equal contents alone
  // would not.
  EXPECT_EQ(QFileInfo(path).lastModified(), written);
  EXPECT_EQ(install(home, KIVORA_PROGRAM_BIN).entry, first);
  // Nothing else was left in the folder (no temporary files); where the
  // desktop's tool is installed, its index of the folder's link types is
  // written beside the entry, as it is meant to be.
  QStringList expected{"kivora.desktop"};
  if (!QStandardPaths::findExecutable("update-desktop-database").isEmpty()) expected.append("mimeinfo.cache");
  // Hidden files are listed as well, so a leftover with a leading dot would show. The list is
  // sorted by name, which puts kivora.desktop before mimeinfo.cache.
  EXPECT_EQ(QDir(home.filePath("data/applications")).entryList(QDir::Files | QDir::Hidden), expected);
}

TEST(DesktopEntryTest, QuotesAProgramPathWithSpecialCharacters) {
  QTemporaryDir home;
  const QString folder = home.filePath("odd $dir \"q\" 100%");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString program = folder + "/kivora";
  // The copy keeps the permissions of /bin/true, so the script is given a real executable.
  ASSERT_TRUE(QFile::copy("/bin/true", program));
  const Installed r = install(home, program);
  ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
  const QByteArray canonical = QFileInfo(program).canonicalFilePath().toUtf8();
  QByteArray quoted = canonical;
  // The entry is unescaped twice, once as a string and once as a quoted argument, so a quote or
  // dollar sign needs two backslashes in the file. A percent sign is doubled because a single one
  // starts a field code: $dir "q" 100% becomes \\$dir \\"q\\" 100%%.
  quoted.replace("\"", "\\\\\"").replace("$", "\\\\$").replace("%", "%%");
  EXPECT_TRUE(r.entry.contains("\nExec=\"" + quoted + "\" %u\n")) << r.entry.toStdString();
}

TEST(DesktopEntryTest, RefusesWhatIsNoProgram) {
  QTemporaryDir home;
  // A missing file and an existing folder are both refused, and neither may leave an entry.
  EXPECT_NE(install(home, home.filePath("missing")).exitCode, 0);
  EXPECT_NE(install(home, home.path()).exitCode, 0);
  EXPECT_FALSE(QFile::exists(home.filePath("data/applications/kivora.desktop")));
}

TEST(DesktopEntryTest, WorksWithoutTheDesktopTools) {
  QTemporaryDir home;
  // Only the basic tools: no xdg-mime, no update-desktop-database.
  const QString bin = home.filePath("bin");
  QDir().mkpath(bin);
  // PATH will hold this folder alone, so a script that comes to need another tool fails here until
  // the tool is added to the list.
  for (const char* tool : {"readlink", "mkdir", "cat", "mktemp", "chmod", "mv"})
    QFile::link(QStandardPaths::findExecutable(tool), bin + "/" + tool);
  const Installed r = install(home, KIVORA_PROGRAM_BIN, bin);
  EXPECT_EQ(r.exitCode, 0) << r.error.toStdString();
  EXPECT_TRUE(r.entry.contains("MimeType=x-scheme-handler/kivora;"));
}

}  // namespace
