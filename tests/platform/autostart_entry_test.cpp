// The autostart entry: its Exec quoted as scripts/install-desktop-entry
// quotes, the states it reads back (switched off by the desktop included),
// enabling and disabling in a folder of the test's own, the refusals, and
// desktop-file-validate's verdict on the entry it writes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>

#include "platform/linux/autostart_entry.h"
#include "support/source_tree.h"

namespace kivora {
namespace {

// Exercises the autostart entry in a temporary folder, so the user's real configuration stays
// untouched. place() names the config folder, entry name and program, writeEntry() plants a
// hand-made entry, and status() reads one back and expects error code 0. The expected
// StartupStatus values are compared as three flags: the second says the entry starts this program,
// the third that the desktop has switched it off. The derived fixtures reuse these helpers, for a
// table of entry texts and for the sequences of enabling and disabling.
class AutostartTest : public testing::Test {
 protected:
  // Only builds the value: neither the config folder nor the program is created here. The expected
  // states hold although no test puts a file at the default program path.
  AutostartPlace place(const QString& program = QStringLiteral("/opt/Kivora/kivora")) const {
    return {dir.filePath(QStringLiteral("config")), QStringLiteral("kivora"), program};
  }
  // Uses EXPECT because an ASSERT can't return from a function with a result. After a failed read
  // the test goes on with whatever s holds, so a second mismatch may follow the first.
  StartupStatus status(const AutostartPlace& p) const {
    StartupStatus s;
    EXPECT_EQ(readStartupStatus(p, &s), 0);
    return s;
  }
  // The folder is made first, because opening a QFile doesn't create missing parents. A failed
  // ASSERT leaves only this helper and the calling test continues. The text is flushed when f
  // closes at the end, before any caller reads it back.
  void writeEntry(const AutostartPlace& p, const QString& text) {
    QDir().mkpath(QFileInfo(p.entryPath()).path());
    QFile f(p.entryPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
  }
  // Each test gets a new fixture, so it starts with an empty folder, which is removed with its
  // contents afterwards.
  QTemporaryDir dir;
};

// Runs the real script on the same program path and compares its Exec line with autostartExec's,
// so the two quoting rules can't drift apart unnoticed.
TEST_F(AutostartTest, TheExecIsQuotedAsTheDesktopEntryScriptQuotesIt) {
  // A program at an awkward path: spaces, quotes, a backquote, a dollar, a
  // backslash and a percent sign.
  const QString folder = dir.filePath(QStringLiteral("My \"Apps\" `x` $HOME \\ 100%"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString program = folder + QStringLiteral("/kivora");
  QFile binary(program);
  ASSERT_TRUE(binary.open(QIODevice::WriteOnly));
  binary.write("#!/bin/sh\n");
  binary.close();
  binary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

  QProcess script;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // HOME and the XDG folders point into the temporary folder, so the script doesn't write into the
  // home of whoever runs the tests.
  env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
  env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home-config")));
  env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
  script.setProcessEnvironment(env);
  script.start(kivora::test::sourcePath(QStringLiteral("scripts/install-desktop-entry")), {program});
  // The exit code means something only once the process has ended, so a script that runs past 20
  // seconds stops the test here.
  ASSERT_TRUE(script.waitForFinished(20000));
  ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
  QFile entry(dir.filePath(QStringLiteral("data/applications/kivora.desktop")));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  QString scriptExec;
  // Takes what follows the five characters of "Exec=". If there were several such lines, the last
  // would win.
  for (const QString& line : QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n')))
    if (line.startsWith(QStringLiteral("Exec="))) scriptExec = line.mid(5);
  // The script's entry ends in the placeholder for a link. The autostart entry has no link to
  // take, so the last three characters are cut below and the flag put in their place: "P %u"
  // becomes "P --start-minimized".
  ASSERT_TRUE(scriptExec.endsWith(QStringLiteral(" %u")));
  const std::optional<QString> ours = autostartExec(program);
  ASSERT_TRUE(ours);
  EXPECT_EQ(*ours, scriptExec.chopped(3) + QStringLiteral(" --start-minimized"));
}

// Walks one entry through its whole life: absent, enabled, checked, removed, and removed once
// more.
TEST_F(AutostartTest, NoEntryIsOffThenEnablingWritesAValidEntryAndDisablingRemovesIt) {
  const AutostartPlace p = place();
  EXPECT_EQ(status(p), (StartupStatus{true, false, false}));
  // The entry's folder doesn't exist yet, so enabling has to create it too.
  ASSERT_EQ(setStartupEnabled(p, true, false), 0);
  EXPECT_EQ(status(p), (StartupStatus{true, true, false}));
  EXPECT_EQ(p.entryPath(), dir.filePath(QStringLiteral("config/autostart/kivora.desktop")));
  const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
  if (!validator.isEmpty()) {
    QProcess check;
    check.start(validator, {p.entryPath()});
    ASSERT_TRUE(check.waitForFinished(10000));
    // The streamed message is evaluated only when the check fails. On success the output is
    // therefore still unread for the next line, which rejects warnings that leave the exit code at
    // 0.
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    EXPECT_TRUE(check.readAllStandardOutput().trimmed().isEmpty()) << "no warning either";
  } else {
    // A missing validator fails the test instead of skipping it, so the check can't drop out
    // silently on a machine without the tool.
    ADD_FAILURE() << "desktop-file-validate is not installed (desktop-file-utils, scripts/install-deps)";
  }
  ASSERT_EQ(setStartupEnabled(p, false, false), 0);
  EXPECT_FALSE(QFileInfo::exists(p.entryPath()));
  EXPECT_EQ(setStartupEnabled(p, false, false), 0) << "nothing to remove is fine";
  EXPECT_EQ(status(p), (StartupStatus{true, false, false}));
}

// One entry text and the status it must give. extraLines follow the Exec line, so each needs its
// own line end, and currentProgram chooses between place()'s program and another path.
struct EntryCase {
  const char* name;
  const char* extraLines;
  bool currentProgram;
  StartupStatus expected;
};
// GoogleTest finds this by argument type and prints the case's name instead of the struct's raw
// bytes.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

// Adds only the parameter interface, since AutostartTest already derives from testing::Test and
// TestWithParam would bring in a second copy of it.
class AutostartStates : public AutostartTest, public testing::WithParamInterface<EntryCase> {};

TEST_P(AutostartStates, AreReadFromTheEntry) {
  const EntryCase& c = GetParam();
  const AutostartPlace p = place();
  // The Exec text comes from autostartExec in both branches, so the cases differ only in the
  // program path and the extra lines. Both paths are plain, so the result can be dereferenced
  // directly.
  const QString exec = *autostartExec(c.currentProgram ? p.program : QStringLiteral("/elsewhere/kivora"));
  writeEntry(p, QStringLiteral("[Desktop Entry]\nType=Application\nName=Kivora\nExec=") + exec + QLatin1Char('\n') +
                    QString::fromLatin1(c.extraLines));
  EXPECT_EQ(status(p), c.expected);
}

// An entry that starts another program counts as off, and its Hidden=true isn't reported as a
// switch-off either: the last case expects {true, false, false}, where the same line with the
// current program gives {true, false, true}.
INSTANTIATE_TEST_SUITE_P(
    Table, AutostartStates,
    testing::Values(EntryCase{"Current", "", true, {true, true, false}},
                    EntryCase{"Hidden", "Hidden=true\n", true, {true, false, true}},
                    EntryCase{"GnomeSwitchedOff", "X-GNOME-Autostart-enabled=false\n", true, {true, false, true}},
                    EntryCase{"GnomeOn", "X-GNOME-Autostart-enabled=true\n", true, {true, true, false}},
                    EntryCase{"OtherProgram", "", false, {true, false, false}},
                    EntryCase{"OtherProgramSwitchedOff", "Hidden=true\n", false, {true, false, false}}),
    [](const testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

TEST_F(AutostartTest, EnablingKeepsTheDesktopsSwitchOff) {
  const AutostartPlace p = place();
  // The planted Exec names another program. The table above reports a switch-off only for the
  // current program, so the third flag below shows that enabling replaced Exec and still kept
  // Hidden=true.
  writeEntry(p, QStringLiteral("[Desktop Entry]\nExec=/old/path\nHidden=true\n"));
  ASSERT_EQ(setStartupEnabled(p, true, false), 0);
  EXPECT_EQ(status(p), (StartupStatus{true, false, true})) << "the user's switch-off stays until they undo it";
}

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class AutostartEntry : public AutostartTest {};

TEST_F(AutostartEntry, ADesktopSwitchOffSurvivesDisablingAndEnablingAgain) {
  // Covers both spellings of the switch-off. Each round needs a folder without an entry, which is
  // why the loop ends by removing the file.
  for (const char* switchOff : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    const AutostartPlace p = place();
    ASSERT_EQ(setStartupEnabled(p, true, false), 0);
    QFile entry(p.entryPath());
    // Appending adds a key of its own only because the written entry ends with a line end; the
    // status check below would fail if it didn't.
    ASSERT_TRUE(entry.open(QIODevice::Append));
    entry.write(QByteArray(switchOff) + '\n');
    entry.close();
    ASSERT_EQ(status(p), (StartupStatus{true, false, true})) << switchOff;

    // Disabling must not lose the switch-off. The entry then reads as plainly off, yet enabling
    // again brings the third flag back, so the mark has to be kept in between.
    ASSERT_EQ(setStartupEnabled(p, false, false), 0);
    EXPECT_EQ(status(p), (StartupStatus{true, false, false})) << "off, as the user asked";
    ASSERT_EQ(setStartupEnabled(p, true, false), 0);
    EXPECT_EQ(status(p), (StartupStatus{true, false, true}))
        << switchOff << ": the desktop's switch-off still waits for the user";
    ASSERT_TRUE(QFile::remove(p.entryPath()));
  }
}

TEST_F(AutostartEntry, WithoutASwitchOffDisablingRemovesTheEntry) {
  const AutostartPlace p = place();
  ASSERT_EQ(setStartupEnabled(p, true, false), 0);
  ASSERT_EQ(setStartupEnabled(p, false, false), 0);
  EXPECT_FALSE(QFileInfo::exists(p.entryPath()));
  // No value means there is nothing worth keeping, so the file can go. With a switch-off the text
  // is rebuilt: Exec is dropped, the padded "  Hidden=true " is trimmed, and Type and Name are
  // written in.
  EXPECT_FALSE(disabledAutostartEntry(QStringLiteral("[Desktop Entry]\nExec=x\n")).has_value());
  EXPECT_EQ(disabledAutostartEntry(QStringLiteral("[Desktop Entry]\nExec=x\n  Hidden=true \n")),
            std::optional<QString>(QStringLiteral("[Desktop Entry]\nType=Application\nName=Kivora\nHidden=true\n")));
}

TEST_F(AutostartTest, RefusesTheQaProfileAndPathsWithControlCharacters) {
  const AutostartPlace p = place();
  // The last argument marks the QA profile. The refusal comes before anything is written, as the
  // missing file shows.
  EXPECT_EQ(setStartupEnabled(p, true, true), EACCES);
  EXPECT_FALSE(QFileInfo::exists(p.entryPath()));
  // Entries are read line by line, so a line break inside the path would split Exec in two.
  // Reading and enabling both answer EINVAL for such a path, and autostartExec gives no value for
  // a tab or an empty path.
  const AutostartPlace odd = place(QStringLiteral("/opt/Kiv\nora/kivora"));
  StartupStatus s;
  EXPECT_EQ(readStartupStatus(odd, &s), EINVAL);
  EXPECT_EQ(setStartupEnabled(odd, true, false), EINVAL);
  EXPECT_FALSE(autostartExec(QStringLiteral("/opt/a\tb")));
  EXPECT_FALSE(autostartExec(QString()));
}

}  // namespace
}  // namespace kivora
