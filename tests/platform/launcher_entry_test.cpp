// The launcher entry signal names the program's desktop file and carries the
// count as a 64-bit integer with its visibility.
#include <gtest/gtest.h>

#include <QVariantMap>

#include "platform/linux/launcher_entry.h"

namespace kivora {
namespace {

// One row of the table: the count handed in, the number the signal must carry, and whether that
// number is to be shown.
struct CountCase {
  qint64 count;
  qint64 sent;
  bool visible;
};

class LauncherEntryCount : public testing::TestWithParam<CountCase> {};

TEST_P(LauncherEntryCount, CarriesTheCountAndItsVisibility) {
  const QDBusMessage signal = launcherEntryUpdate(QStringLiteral("app.kivora.Kivora"), GetParam().count);
  EXPECT_EQ(signal.type(), QDBusMessage::SignalMessage);
  EXPECT_EQ(signal.interface(), QStringLiteral("com.canonical.Unity.LauncherEntry"));
  EXPECT_EQ(signal.member(), QStringLiteral("Update"));
  // Fatal, because the lines below index both arguments.
  ASSERT_EQ(signal.arguments().size(), 2);
  EXPECT_EQ(signal.arguments()[0].toString(), QStringLiteral("application://app.kivora.Kivora.desktop"));
  const QVariantMap properties = signal.arguments()[1].toMap();
  EXPECT_EQ(properties.size(), 2);
  ASSERT_TRUE(properties.contains(QStringLiteral("count")));
  // The stored type is checked apart from the value: toLongLong would convert a 32-bit int just as
  // well, so a narrower variant would pass the value check alone.
  EXPECT_EQ(properties.value(QStringLiteral("count")).metaType(), QMetaType::fromType<qint64>());
  EXPECT_EQ(properties.value(QStringLiteral("count")).toLongLong(), GetParam().sent);
  EXPECT_EQ(properties.value(QStringLiteral("count-visible")).metaType(), QMetaType::fromType<bool>());
  EXPECT_EQ(properties.value(QStringLiteral("count-visible")).toBool(), GetParam().visible);
}

// Zero and below come out hidden, and a negative count is sent as 0: -4 gives 0 and false. 5000
// goes out as it is, with no cap.
INSTANTIATE_TEST_SUITE_P(Counts, LauncherEntryCount,
                         testing::Values(CountCase{0, 0, false}, CountCase{1, 1, true}, CountCase{100, 100, true},
                                         CountCase{-4, 0, false}, CountCase{5000, 5000, true}));

}  // namespace
}  // namespace kivora
