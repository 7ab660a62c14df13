// The desktop's reduced-motion wish: what the portal's settings and the
// gsettings tool say, read from a portal on a private session bus, followed
// as it changes, and the fall-backs when no portal or no tool answers.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/linux/portal_reduced_motion_reader.h"
#include "support/await.h"
#include "support/private_bus.h"

using kivora::PortalReducedMotionReader;
using kivora::reducedMotionFromGsettings;
using kivora::reducedMotionFromPortal;
using kivora::test::PrivateBus;
using kivora::test::waitUntil;

namespace {

using Settings = QMap<QString, QVariantMap>;

// In the expected answer, true asks for less motion, false says animations are wanted, and nullopt
// means that nothing usable was said.
struct PortalCase {
  const char* name;
  Settings settings;
  std::optional<bool> reduced;
};

// googletest picks this up by its name and the argument's type, so a failing case is shown by its
// label.
void PrintTo(const PortalCase& c, std::ostream* os) { *os << c.name; }

class PortalSettingsTest : public testing::TestWithParam<PortalCase> {};

TEST_P(PortalSettingsTest, SaysWhetherTheDesktopAsksForLessMotion) {
  EXPECT_EQ(reducedMotionFromPortal(GetParam().settings), GetParam().reduced);
}

// The three groups the reader asks the portal for, in this order.
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kGnome = QStringLiteral("org.gnome.desktop.interface");
const QString kKde = QStringLiteral("org.kde.kdeglobals.KDE");

// These helpers take any QVariant, so that a case can also hand in a value of the wrong type.
Settings appearance(QVariant v) { return {{kAppearance, {{QStringLiteral("reduced-motion"), v}}}}; }
Settings gnome(QVariant v) { return {{kGnome, {{QStringLiteral("enable-animations"), v}}}}; }
Settings kde(QVariant v) { return {{kKde, {{QStringLiteral("AnimationDurationFactor"), v}}}}; }
// Merges group by group: a group found in both keeps the keys of each, and for the same key the
// value of `b` wins. `a` is a copy, so the caller's map stays as it was.
Settings both(Settings a, const Settings& b) {
  for (auto it = b.begin(); it != b.end(); ++it) a[it.key()].insert(it.value());
  return a;
}

// A 1 under "reduced-motion" beats a desktop with animations on, while a 0 leaves the choice to
// the desktop's own key: 0 with GNOME's false gives true, 0 with GNOME's true gives false. Types
// count, so 0u is not taken for false. KDE's factor means less motion only at 0; 2.5 is slow but
// still animated.
INSTANTIATE_TEST_SUITE_P(
    Settings, PortalSettingsTest,
    testing::Values(PortalCase{"Nothing", {}, std::nullopt}, PortalCase{"ReducedMotion", appearance(1u), true},
                    PortalCase{"NoPreference", appearance(0u), std::nullopt},
                    PortalCase{"UnknownValueIsNoPreference", appearance(7u), std::nullopt},
                    PortalCase{"ReducedMotionAsText", appearance(QStringLiteral("1")), std::nullopt},
                    PortalCase{"GnomeAnimationsOff", gnome(false), true},
                    PortalCase{"GnomeAnimationsOn", gnome(true), false},
                    PortalCase{"GnomeValueNotABoolean", gnome(0u), std::nullopt},
                    PortalCase{"KdeNoAnimations", kde(0.0), true}, PortalCase{"KdeSlowAnimations", kde(2.5), false},
                    PortalCase{"KdeNegativeFactorIgnored", kde(-1.0), std::nullopt},
                    PortalCase{"ReducedBeatsGnomeOn", both(appearance(1u), gnome(true)), true},
                    PortalCase{"GnomeOffBeatsNoPreference", both(appearance(0u), gnome(false)), true},
                    PortalCase{"NoPreferenceWithGnomeOn", both(appearance(0u), gnome(true)), false},
                    PortalCase{"OtherNamespacesIgnored",
                               {{QStringLiteral("org.example"), {{QStringLiteral("reduced-motion"), 1u}}}},
                               std::nullopt}),
    [](const testing::TestParamInfo<PortalCase>& info) { return std::string(info.param.name); });

TEST(GsettingsOutputTest, FalseMeansLessMotionAndAnythingElseBesidesTrueNoPreference) {
  // The tool prints whether animations are enabled, so the answer is the opposite, and the line
  // break must not get in the way.
  EXPECT_EQ(reducedMotionFromGsettings("false\n"), std::optional<bool>(true));
  EXPECT_EQ(reducedMotionFromGsettings("true\n"), std::optional<bool>(false));
  EXPECT_EQ(reducedMotionFromGsettings(""), std::nullopt);
  EXPECT_EQ(reducedMotionFromGsettings("No such schema “org.gnome.desktop.interface”"), std::nullopt);
}

// The desktop's side: answers ReadAll with its settings and announces
// changes, as the portal does.
class FakePortal : public QDBusVirtualObject {
 public:
  explicit FakePortal(const QString& address) {
    // Qt can put this map into a reply only once its type is registered with QtDBus.
    qDBusRegisterMetaType<Settings>();
    connection_ =
        std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("fake-portal")));
    // Each step needs the one before it; the first failure ends the chain and registered() stays
    // false.
    registered_ = connection_->isConnected() &&
                  connection_->registerService(QString::fromLatin1(PortalReducedMotionReader::portalService)) &&
                  connection_->registerVirtualObject(QString::fromLatin1(PortalReducedMotionReader::portalPath), this);
  }
  ~FakePortal() override {
    connection_->unregisterObject(QString::fromLatin1(PortalReducedMotionReader::portalPath));
    // Our own handle goes first, because Qt keeps a connection open while a handle to it is left.
    // Closing it frees the name for the next fake portal.
    connection_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
  }
  bool registered() const { return registered_; }

  // Stores the value before announcing it, so that a ReadAll after the signal gives the same
  // answer.
  void change(const QString& group, const QString& key, const QVariant& value) {
    settings[group][key] = value;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(PortalReducedMotionReader::portalPath),
                                                     QString::fromLatin1(PortalReducedMotionReader::settingsInterface),
                                                     QStringLiteral("SettingChanged"));
    // The wrapper makes the value travel as a D-Bus variant instead of as its bare type.
    signal << group << key << QVariant::fromValue(QDBusVariant(value));
    connection_->send(signal);
  }

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // False tells QtDBus that the message was not handled here.
    if (message.interface() != QLatin1String(PortalReducedMotionReader::settingsInterface)) return false;
    if (message.member() != QLatin1String("ReadAll")) {
      // An error reply ends the caller's wait at once; with no reply it would wait for its
      // timeout.
      connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), {}));
      return true;
    }
    ++reads;
    asked = message.arguments().value(0).toStringList();
    QDBusMessage reply = message.createReply();
    reply << QVariant::fromValue(settings);
    connection.send(reply);
    return true;
  }

  Settings settings;
  QStringList asked;
  // Counts the ReadAll calls, which shows whether later answers came from signals or from reading
  // again.
  int reads = 0;

 private:
  std::unique_ptr<QDBusConnection> connection_;
  bool registered_ = false;
};

struct Answers {
  QList<std::optional<bool>> seen;
  kivora::ReducedMotionReader::Answer answer() {
    // Captures this object, so it has to outlive the reader; the tests declare it first for that
    // reason.
    return [this](std::optional<bool> reduced) { seen << reduced; };
  }
};

// A gsettings stand-in that prints `output` and ends with `code`.
QString gsettingsScript(const QTemporaryDir& dir, const QByteArray& output, int code) {
  QString path = dir.filePath(QStringLiteral("gsettings"));
  QFile f(path);
  // EXPECT and not ASSERT, which can't be used in a function that returns a value.
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  // Any other command ends with 2 and prints nothing, so a reader asking for the wrong key gets no
  // usable output.
  f.write("#!/bin/sh\n[ \"$1 $2 $3\" = \"get org.gnome.desktop.interface enable-animations\" ] || exit 2\n");
  // `output` becomes the format of a quoted printf, so it must hold no single quote and no percent
  // sign.
  f.write("printf '" + output + "\\n'\nexit " + QByteArray::number(code) + "\n");
  f.close();
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

class PortalReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
  }
  PrivateBus bus;
  QTemporaryDir dir;
};

TEST_F(PortalReaderTest, ReadsThePortalsSettingsAndFollowsTheirChanges) {
  FakePortal portal(bus.address());
  ASSERT_TRUE(portal.registered());
  portal.settings = both(appearance(0u), gnome(true));
  Answers answers;
  // The tool would say "false", which means less motion. The portal's settings say the opposite,
  // so the answer shows which of the two was used.
  PortalReducedMotionReader reader({bus.address(), gsettingsScript(dir, "false", 0)});
  reader.read(answers.answer());
  // Never inside the call.
  EXPECT_TRUE(answers.seen.isEmpty());
  ASSERT_TRUE(waitUntil([&] { return !answers.seen.isEmpty(); }, 5000));
  EXPECT_EQ(answers.seen, (QList<std::optional<bool>>{false}));
  EXPECT_EQ(portal.reads, 1);
  EXPECT_EQ(portal.asked, (QStringList{kAppearance, kGnome, kKde}));

  // The user turns animations off in the desktop's settings, and on again.
  portal.change(kGnome, QStringLiteral("enable-animations"), false);
  ASSERT_TRUE(waitUntil([&] { return answers.seen.size() == 2; }, 5000));
  EXPECT_EQ(answers.seen.last(), std::optional<bool>(true));
  // A change of another setting says nothing new.
  portal.change(kAppearance, QStringLiteral("color-scheme"), 1u);
  portal.change(kGnome, QStringLiteral("enable-animations"), true);
  ASSERT_TRUE(waitUntil([&] { return answers.seen.size() == 3; }, 5000));
  // Signals arrive in the order they were sent: an answer to "color-scheme" would have been a
  // second true in third place.
  EXPECT_EQ(answers.seen, (QList<std::optional<bool>>{false, true, false}));
  // The signal carries this one key only. GNOME's animations are on by now, and the wish for less
  // motion still has to win.
  portal.change(kAppearance, QStringLiteral("reduced-motion"), 1u);
  ASSERT_TRUE(waitUntil([&] { return answers.seen.size() == 4; }, 5000));
  EXPECT_EQ(answers.seen.last(), std::optional<bool>(true));
}

TEST_F(PortalReaderTest, WithoutAPortalTheGsettingsToolAnswers) {
  Answers off;
  // The bus is there but nobody owns the portal's name, so the tool is asked: "false" becomes
  // true.
  PortalReducedMotionReader reader({bus.address(), gsettingsScript(dir, "false", 0)});
  reader.read(off.answer());
  ASSERT_TRUE(waitUntil([&] { return !off.seen.isEmpty(); }, 5000));
  EXPECT_EQ(off.seen, (QList<std::optional<bool>>{true}));
}

TEST_F(PortalReaderTest, AReadThatFailsIsNoPreference) {
  QTemporaryDir other;
  Answers failing;
  // Fails in both ways at once, with output that is neither word and with exit code 1.
  PortalReducedMotionReader broken({bus.address(), gsettingsScript(other, "oops", 1)});
  broken.read(failing.answer());
  ASSERT_TRUE(waitUntil([&] { return !failing.seen.isEmpty(); }, 5000));
  EXPECT_EQ(failing.seen, (QList<std::optional<bool>>{std::nullopt}));

  Answers missing;
  // No such file, so the process can't even start; an answer must come all the same.
  PortalReducedMotionReader gone({bus.address(), dir.filePath(QStringLiteral("no-such-tool"))});
  gone.read(missing.answer());
  ASSERT_TRUE(waitUntil([&] { return !missing.seen.isEmpty(); }, 5000));
  EXPECT_EQ(missing.seen, (QList<std::optional<bool>>{std::nullopt}));

  Answers none;
  PortalReducedMotionReader nothing({bus.address(), QString()});
  nothing.read(none.answer());
  ASSERT_TRUE(waitUntil([&] { return !none.seen.isEmpty(); }, 5000));
  EXPECT_EQ(none.seen, (QList<std::optional<bool>>{std::nullopt}));
}

// Uses no fixture, as it needs no dbus-daemon and so also runs where the tests above are skipped.
TEST(PortalReaderNoBusTest, AnUnreachableBusFallsBackToTheTool) {
  QTemporaryDir dir;
  Answers answers;
  PortalReducedMotionReader reader(
      {QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")), gsettingsScript(dir, "true", 0)});
  reader.read(answers.answer());
  // Even a connection that fails at once must not answer inside read().
  EXPECT_TRUE(answers.seen.isEmpty());
  ASSERT_TRUE(waitUntil([&] { return !answers.seen.isEmpty(); }, 5000));
  EXPECT_EQ(answers.seen, (QList<std::optional<bool>>{false}));
}

}  // namespace
