// What a toast's press carries: the routing keys in their order and the
// action last, as padded base64url behind "kivora-json:"; anything else
// decodes to no routing.
#include <gtest/gtest.h>

#include "model/base64url.h"
#include "services/desktop/notification_activation.h"
#include "support/cases/case_table.h"

namespace kivora {
namespace {

class NotificationActivationArguments : public testing::TestWithParam<test::CaseRow> {};

TEST_P(NotificationActivationArguments, EncodeAndDecode) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable")) << "case file unreadable";
  if (row.contains("routing")) {
    const QString argument = notificationActivation(row["routing"], stringAt(row, "action"));
    ASSERT_TRUE(argument.startsWith(QStringLiteral("kivora-json:")));
    const QString encoded = argument.mid(12);
    // Padded to whole groups of four.
    EXPECT_EQ(encoded.size() % 4, 0);
    const std::optional<QByteArray> json = base64UrlDecode(encoded);
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(json->toStdString(), row["json"].get<std::string>());
    EXPECT_EQ(decodeNotificationActivation(argument), parseJson(*json));
  } else {
    EXPECT_EQ(decodeNotificationActivation(stringAt(row, "text")), row["map"]);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NotificationActivationArguments,
                         testing::ValuesIn(test::loadCases("services", "notification_activation")), test::rowName);

TEST(NotificationActivationToast, NamesTheToastAndTheAction) {
  EXPECT_EQ(toastActivation(12, QStringLiteral("reply")), QStringLiteral("kivora:12:reply"));
  EXPECT_EQ(toastActivation(1, QStringLiteral("open")), QStringLiteral("kivora:1:open"));
}

}  // namespace
}  // namespace kivora
