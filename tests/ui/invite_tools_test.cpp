// Handing out an invite: the row of the server settings' list, the tools'
// copy and share, streamer mode, and the QR code that is saved to Downloads
// and read back by a decoder of its own.
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "model/async/detach.h"
#include "state/desktop/desktop_area.h"
#include "platform/fake/fake_downloads_folder.h"
#include "platform/linux/xdg_downloads_folder.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/widget_fixture.h"
#include "support/qr_reader.h"
#include "ui/invites/invite_tools.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_qr_code.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/shell/discovery_deps.h"

using namespace kivora;
using namespace kivora::test;

namespace invite_tools_test {
namespace {

// Has no use count, no expiry and no revocation, so the row has to fill in its defaults; a
// max_uses of 0 stands for no limit.
Json listed() {
  return parseJson(R"({"code": "abc", "creator": {"id": "2", "username": "ana", "display_name": "Ana"},
                       "max_uses": 0, "label": "Spring"})");
}

// The fake service is declared before the widget fixture because members are constructed in that
// order and the constructor takes apiBase() from it. Destruction runs the other way, so the client
// goes before the service it talks to.
struct ToolsScreen {
  ToolsScreen() : f({.state = {.texts = true, .apiBase = rest.apiBase()}}) {}
  DiscoveryDeps deps() { return discoveryDeps(*f.root.state); }
  int toasts() const {
    KToasts* stack = KToasts::of(f.window.get());
    // The window may have no toast stack yet, which counts as no toasts.
    return stack ? int(stack->toasts().size()) : 0;
  }
  FakeRest rest;
  WidgetFixture f;
};

TEST(InviteTools, TheRowReadsItsFieldsAndARevokedOneHasNoTools) {
  ToolsScreen s;
  auto* row = new InviteListItem(s.deps(), listed(), {}, s.f.window.get());
  const QStringList lines = row->lines();
  // value() gives an empty string past the end of the list, so a missing line fails its comparison
  // instead of stopping the program.
  EXPECT_EQ(lines.value(0), u"abc");
  EXPECT_EQ(lines.value(1), s.f.t("createdBy") + QStringLiteral(": Ana"));
  // The missing use count is shown as 0 and the limit of 0 as the word for unlimited, so the line
  // ends in "0 / " and that word.
  EXPECT_EQ(lines.value(2), s.f.t("maxUses") + QStringLiteral(": 0 / ") + s.f.t("unlimited"));
  EXPECT_EQ(lines.value(3), s.f.t("expiry") + QStringLiteral(": ") + s.f.t("never"));
  EXPECT_EQ(lines.value(4), u"Spring");
  ASSERT_NE(row->tools(), nullptr);
  ASSERT_NE(row->revokeButton(), nullptr);
  Json revoked = listed();
  // The same invite with a revocation time added: this one field takes away the tools and the
  // revoke button and adds the line for an invalid invite.
  revoked["revoked_at"] = "2026-01-01T00:00:00Z";
  auto* gone = new InviteListItem(s.deps(), revoked, {}, s.f.window.get());
  EXPECT_EQ(gone->tools(), nullptr);
  EXPECT_EQ(gone->revokeButton(), nullptr);
  EXPECT_TRUE(gone->lines().contains(s.f.t("invalidInvite")));
}

TEST(InviteTools, CancellingTheRevokeSendsNothing) {
  ToolsScreen s;
  int changed = 0;
  auto* row = new InviteListItem(s.deps(), listed(), [&] { ++changed; }, s.f.window.get());
  s.f.show(row);
  QTest::mouseClick(row->revokeButton(), Qt::LeftButton);
  // The confirmation doesn't have to be open when the click returns, so the test waits for it.
  // Without it there would be nothing to cancel.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !KDialogHost::openIn(s.f.window.get()).isEmpty(); }, 3000));
  // Closing without a value is the cancelled answer.
  for (KDialogHost* host : KDialogHost::openIn(s.f.window.get())) host->close(std::nullopt);
  // Gives a DELETE that was wrongly started the time to reach the fake service before it is
  // counted.
  QTest::qWait(50);
  s.f.settle();
  EXPECT_EQ(s.rest.count("DELETE", QStringLiteral("/invites/abc")), 0);
  EXPECT_EQ(changed, 0);
}

TEST(InviteTools, ASharedInviteIsCopiedWhenTheSystemCannotShare) {
  ToolsScreen s;
  // The space in the code shows that the link is percent-encoded: "a b" becomes "a%20b".
  auto* tools = new InviteTools(s.deps(), Json{{"code", "a b"}}, s.f.window.get());
  s.f.show(tools);
  // Emptied first, so that the text found later can only come from this press. It is emptied again
  // before the copy button for the same reason.
  QGuiApplication::clipboard()->clear();
  QTest::mouseClick(tools->shareButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.toasts() == 1; }, 3000));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), u"https://kivora.app/i/a%20b");
  EXPECT_EQ(KToasts::of(s.f.window.get())->toasts().first()->text, s.f.t("inviteCopied"));
  QGuiApplication::clipboard()->clear();
  QTest::mouseClick(tools->copyButton(), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), u"https://kivora.app/i/a%20b");
}

TEST(InviteTools, StreamerModeHidesTheCodeButNotTheLink) {
  ToolsScreen s;
  // The settings are copied, one member is changed and the whole object is set back, so the other
  // settings keep their values.
  Json settings = object(s.f.root.state->desktop().settings());
  settings["streamer_mode"] = true;
  s.f.root.state->desktop().setSettings(settings);
  ASSERT_TRUE(s.f.root.state->desktop().streamer());
  auto* row = new InviteListItem(s.deps(), listed(), {}, s.f.window.get());
  // Six dots stand for a code of three letters, so the mask doesn't tell how long the code is.
  EXPECT_EQ(row->lines().value(0), u"••••••");
  QGuiApplication::clipboard()->clear();
  QTest::mouseClick(row->tools()->copyButton(), Qt::LeftButton);
  // The copied link still holds the real code, since the mode hides what is on the screen and not
  // what is handed on.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), u"https://kivora.app/i/abc");
}

TEST(InviteQr, TheFileIs512SquareWithAWhiteBorderAndDecodesToTheLink) {
  const QString link = QStringLiteral("https://kivora.app/i/spring-2026");
  const QImage image = inviteQrImage(link);
  ASSERT_EQ(image.size(), QSize(512, 512));
  // Checks a strip 32 pixels wide along each of the four edges: i runs along the edge and d
  // inwards from it, from 0 to 31 at the top and left and from 511 down to 480 at the bottom and
  // right.
  for (int i = 0; i < 512; ++i)
    for (int d = 0; d < 32; ++d) {
      ASSERT_EQ(image.pixel(i, d), qRgb(255, 255, 255)) << i << "," << d;
      ASSERT_EQ(image.pixel(d, i), qRgb(255, 255, 255));
      ASSERT_EQ(image.pixel(i, 511 - d), qRgb(255, 255, 255));
      ASSERT_EQ(image.pixel(511 - d, i), qRgb(255, 255, 255));
    }
  // Reading the picture back with a separate decoder proves that it can be scanned, which its size
  // and border alone don't show.
  const std::optional<ReadQr> read = readQr(image);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->text, link);
  EXPECT_EQ(read->level, u"L");
}

TEST(InviteQr, TheUserDirsFileNamesTheFolder) {
  // The other entry in the file is passed over, and $HOME is replaced by the directory given as
  // the second argument.
  EXPECT_EQ(xdgDownloadDirOf("XDG_MUSIC_DIR=\"$HOME/M\"\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n", QStringLiteral("/home/ana")),
            QStringLiteral("/home/ana/Fetched"));
  EXPECT_EQ(xdgDownloadDirOf("XDG_DOWNLOAD_DIR=\"/data/in\"", QStringLiteral("/home/ana")), QStringLiteral("/data/in"));
  // An entry that names the home directory itself gives no folder, and neither does a relative
  // path; an absolute path without $HOME is taken as it stands.
  EXPECT_EQ(xdgDownloadDirOf("XDG_DOWNLOAD_DIR=\"$HOME/\"", QStringLiteral("/home/ana")), QString());
  EXPECT_EQ(xdgDownloadDirOf("XDG_DOWNLOAD_DIR=\"relative\"", QStringLiteral("/home/ana")), QString());
}

TEST(InviteQr, SavingWritesAPngToDownloadsNamedByTheClock) {
  ToolsScreen s;
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  // Only the config directory is made here. The download folder "fetched/new" isn't created by the
  // test, so the save has to create it, parent included.
  const QString config = home.filePath(QStringLiteral("config"));
  QDir().mkpath(config);
  QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
  ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
  const QString downloads = home.filePath(QStringLiteral("fetched/new"));
  dirs.write(QByteArray("XDG_DOWNLOAD_DIR=\"") + downloads.toUtf8() + "\"\n");
  // Closing writes out the buffered text; before that a reader could find the file empty.
  dirs.close();
  // The variable belongs to the whole process, so its value is kept for the end. A null array
  // means that it was not set, which differs from set but empty, and the last lines restore each
  // case in its own way.
  const QByteArray before = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", config.toUtf8());
  DiscoveryDeps deps = s.deps();
  deps.downloads = std::make_shared<XdgDownloadsFolder>();
  // The file's name is built from this clock, so a fixed time makes the whole path predictable.
  s.f.root.clock.setNow(1766000000123);
  EXPECT_EQ(deps.downloads->path().value_or(QString()), downloads);
  const QString path = saveInviteQr(deps, QStringLiteral("https://kivora.app/i/abc"));
  EXPECT_EQ(path, downloads + QStringLiteral("/Kivora-QR-1766000000123.png"));
  const QImage saved(path);
  ASSERT_FALSE(saved.isNull());
  const std::optional<ReadQr> read = readQr(saved);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->text, u"https://kivora.app/i/abc");
  // The same millisecond writes the same name again.
  EXPECT_EQ(saveInviteQr(deps, QStringLiteral("https://kivora.app/i/other")), path);
  // The path is the same but the code in the picture is the second link, so the earlier file was
  // replaced. value_or gives an empty result if decoding fails, which then fails the comparison.
  EXPECT_EQ(readQr(QImage(path)).value_or(ReadQr{}).text, u"https://kivora.app/i/other");
  if (before.isNull()) qunsetenv("XDG_CONFIG_HOME");
  else qputenv("XDG_CONFIG_HOME", before);
}

TEST(InviteQr, WithoutADownloadsFolderTheSaveFailsAndTheDialogStays) {
  ToolsScreen s;
  DiscoveryDeps deps = s.deps();
  // This fake has no folder unless it is given one, so the save has no place to write to.
  deps.downloads = std::make_shared<FakeDownloadsFolder>();
  try {
    saveInviteQr(deps, QStringLiteral("https://kivora.app/i/abc"));
    // Reached only if no exception was thrown. An exception of another type isn't caught here, and
    // gtest reports it as a failure.
    ADD_FAILURE() << "saved without a folder";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Downloads unavailable");
  }
  s.f.window->show();
  // The dialog's task is detached so that the test can press the buttons while the dialog is open.
  detach(showInviteQr(QPointer<QWidget>(s.f.window.get()), deps, Json{{"code", "abc"}}), "qr");
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.f.window->findChild<KQrCode*>(QStringLiteral("inviteQrCode")); }, 3000));
  auto* save = s.f.window->findChild<KButton*>(QStringLiteral("inviteQrSave"));
  ASSERT_NE(save, nullptr);
  QTest::mouseClick(save, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.toasts() == 1; }, 3000));
  // Pressing the button makes the same failure as the direct call, but here it ends in a toast
  // marked as an error and doesn't escape from the click.
  EXPECT_TRUE(KToasts::of(s.f.window.get())->toasts().first()->error);
  EXPECT_FALSE(KDialogHost::openIn(s.f.window.get()).isEmpty()) << "the dialog stays open";
  EXPECT_NE(s.f.window->findChild<QLabel*>(QStringLiteral("inviteQrLink")), nullptr);
  // Dismisses the dialog and lets its detached task run on while the screen it uses still exists.
  for (KDialogHost* host : KDialogHost::openIn(s.f.window.get())) host->close(std::nullopt);
  s.f.settle();
}

}  // namespace
}  // namespace invite_tools_test
