// Which profile a start runs, or whether the QA gate refuses it.
#include <gtest/gtest.h>

#include <QHash>

#include "platform/fake/fake_system_identity.h"
#include "runner/runner_profile.h"

using kivora::FakeSystemIdentity;
using kivora::RunnerProfile;

namespace {

// Refused stands for an empty optional from the gate; the other two are a returned profile, told
// apart by its qa flag and its names.
enum class Expect { Normal, Qa, Refused };

// One row of the table. A user or computer of nullopt means the system could not supply that name,
// and a variable listed with an empty value counts as set, which is different from leaving it out.
struct GateCase {
  const char* name;
  QHash<QByteArray, QByteArray> environment;
  std::optional<QString> user;
  std::optional<QString> computer;
  Expect expect;
};

// GoogleTest finds this overload by argument type and prints the row's name in a failure instead
// of the raw bytes of the struct.
void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class QaGateTest : public testing::TestWithParam<GateCase> {};

// Both inputs of the gate come from the row, so the variables and the account of the machine
// running the test play no part in the result.
TEST_P(QaGateTest, DecidesTheProfile) {
  const GateCase& c = GetParam();
  const FakeSystemIdentity identity(c.user, c.computer);
  const kivora::EnvironmentLookup env = [&](const char* name) -> std::optional<QByteArray> {
    const auto it = c.environment.constFind(QByteArray(name));
    // Unset and empty must stay distinct here: CiEmpty expects a refusal for CI set to an empty
    // text, while NothingSet expects a normal start. Returning an empty array for a missing name
    // would merge the two.
    if (it == c.environment.constEnd()) return std::nullopt;
    return it.value();
  };
  const std::optional<RunnerProfile> profile = kivora::runQaGate(env, identity);
  switch (c.expect) {
    case Expect::Refused:
      EXPECT_FALSE(profile.has_value());
      break;
    case Expect::Normal:
      // The fatal assertion has to come first, because the lines after it dereference the
      // optional.
      ASSERT_TRUE(profile.has_value());
      EXPECT_FALSE(profile->qa);
      EXPECT_EQ(profile->appUserModelId, "com.kivora.app");
      EXPECT_EQ(profile->instanceName, "Kivora.App.MainInstance");
      EXPECT_EQ(profile->mainWindowMarker, "Kivora.App.MainWindow");
      break;
    case Expect::Qa:
      ASSERT_TRUE(profile.has_value());
      EXPECT_TRUE(profile->qa);
      EXPECT_EQ(profile->appUserModelId, "com.kivora.qa.app");
      EXPECT_EQ(profile->instanceName, "Kivora.QA.MainInstance");
      EXPECT_EQ(profile->mainWindowMarker, "Kivora.QA.MainWindow");
      break;
  }
}

// Neither of these matches a QA name, so a row that uses both can be admitted to the QA profile by
// nothing in its identity.
const QString kUser = QStringLiteral("ana");
const QString kHost = QStringLiteral("ana-laptop");

// The rows fix an order of precedence. A request whose value is exactly "1" is settled by the
// identity alone: a matching user or computer gives Qa even with CI set, and no match gives
// Refused even without CI. With any other value, such as "11", "1 " or "yes", there is no request,
// and then CI or WINSCRIPT_REPO being set, even to nothing, refuses the start. Row names become
// test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Environments, QaGateTest,
    testing::Values(
        GateCase{"NothingSet", {}, kUser, kHost, Expect::Normal},
        GateCase{"CiSet", {{"CI", "true"}}, kUser, kHost, Expect::Refused},
        GateCase{"CiEmpty", {{"CI", ""}}, kUser, kHost, Expect::Refused},
        GateCase{"ScriptRepoEmpty", {{"WINSCRIPT_REPO", ""}}, kUser, kHost, Expect::Refused},
        GateCase{"ScriptRepoSet", {{"WINSCRIPT_REPO", "/src"}}, kUser, kHost, Expect::Refused},
        GateCase{"QaForTheQaAccount", {{"KIVORA_QA_PROFILE", "1"}}, "lumo-piloto", kHost, Expect::Qa},
        GateCase{"QaForTheQaAccountInCapitals", {{"KIVORA_QA_PROFILE", "1"}}, "LUMO-Piloto", kHost, Expect::Qa},
        GateCase{"QaOnTheQaMachine", {{"KIVORA_QA_PROFILE", "1"}}, kUser, "veldmachine", Expect::Qa},
        GateCase{
            "QaOnTheQaMachineWithoutAUserName", {{"KIVORA_QA_PROFILE", "1"}}, std::nullopt, "VELDMACHINE", Expect::Qa},
        GateCase{"QaForAnotherUserElsewhere", {{"KIVORA_QA_PROFILE", "1"}}, kUser, kHost, Expect::Refused},
        GateCase{"QaWithoutAComputerName", {{"KIVORA_QA_PROFILE", "1"}}, kUser, std::nullopt, Expect::Refused},
        GateCase{"AllowedQaIgnoresCi",
                 {{"KIVORA_QA_PROFILE", "1"}, {"CI", "1"}, {"WINSCRIPT_REPO", ""}},
                 "lumo-piloto",
                 kHost,
                 Expect::Qa},
        GateCase{"RefusedQaWithoutCi", {{"KIVORA_QA_PROFILE", "1"}}, kUser, kHost, Expect::Refused},
        GateCase{"ElevenIsNoRequest", {{"KIVORA_QA_PROFILE", "11"}}, "lumo-piloto", kHost, Expect::Normal},
        GateCase{"TrailingSpaceIsNoRequest", {{"KIVORA_QA_PROFILE", "1 "}}, "lumo-piloto", kHost, Expect::Normal},
        GateCase{"YesIsNoRequest", {{"KIVORA_QA_PROFILE", "yes"}}, kUser, kHost, Expect::Normal},
        GateCase{"EmptyIsNoRequest", {{"KIVORA_QA_PROFILE", ""}}, kUser, kHost, Expect::Normal},
        GateCase{
            "NoRequestWithCi", {{"KIVORA_QA_PROFILE", "yes"}, {"CI", "1"}}, "lumo-piloto", kHost, Expect::Refused}),
    [](const testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

TEST(QaGateTest, TheQaNamesAreTheBuildSettings) {
  // What the gate admits with a QA request: exactly the account and the
  // machine the build names, in any letter case, and nothing near them.
  const auto gate = [](std::optional<QString> user, std::optional<QString> computer) {
    const FakeSystemIdentity identity(std::move(user), std::move(computer));
    // Every name but the request reads as unset, so a refusal below can come only from the
    // identity and not from a CI marker.
    const kivora::EnvironmentLookup env = [](const char* name) -> std::optional<QByteArray> {
      if (QByteArray(name) == "KIVORA_QA_PROFILE") return QByteArray("1");
      return std::nullopt;
    };
    const std::optional<RunnerProfile> profile = kivora::runQaGate(env, identity);
    // Three words rather than a yes or no, so that a request wrongly ignored shows up as "normal"
    // and is not mistaken for a refusal.
    return profile ? (profile->qa ? QStringLiteral("qa") : QStringLiteral("normal")) : QStringLiteral("refused");
  };
  EXPECT_EQ(gate(QStringLiteral("lumo-piloto"), kHost), "qa");
  EXPECT_EQ(gate(QStringLiteral("LUMO-PILOTO"), kHost), "qa");
  // These are one character short, one too long, padded in front, with another separator, with a
  // trailing newline, and empty. They guard against prefix matching, trimming and an empty name
  // counting as a match.
  for (const char* nearMiss : {"lumo-pilot", "lumo-piloto2", " lumo-piloto", "lumo_piloto", "lumo-piloto\n", ""})
    EXPECT_EQ(gate(QString::fromUtf8(nearMiss), kHost), "refused") << nearMiss;
  // One matching name is enough: the computer admits the request with no user name at all, and
  // also with a user that does not match.
  EXPECT_EQ(gate(std::nullopt, QStringLiteral("VELDMACHINE")), "qa");
  EXPECT_EQ(gate(kUser, QStringLiteral("veldmachine")), "qa");
  for (const char* nearMiss : {"VELDMACHIN", "VELDMACHINE1", "VELD-MACHINE", ""})
    EXPECT_EQ(gate(kUser, QString::fromUtf8(nearMiss)), "refused") << nearMiss;
  // The build settings are those names; a build made for another account
  // or machine admits that one instead.
  EXPECT_EQ(gate(kivora::qaUserName(), kHost), "qa");
  EXPECT_EQ(gate(kUser, kivora::qaComputerName()), "qa");
  EXPECT_EQ(kivora::qaUserName(), "lumo-piloto");
  // This compares the stored spelling, which is in capitals, while the gate itself also accepted
  // the lower-case form above.
  EXPECT_EQ(kivora::qaComputerName(), "VELDMACHINE");
  // The code the program ends with when the gate refuses (ProgramQaGateTest
  // starts the program and reads it).
  EXPECT_EQ(kivora::kQaRefusedExitCode, 73);
}

}  // namespace
