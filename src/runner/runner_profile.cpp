/*
 * Decides which profile may start, from an environment lookup and a system identity that the
 * caller passes in. A QA request is settled first, by user and then by computer, and the job
 * variables are looked at only without one.
 */
#include "runner/runner_profile.h"

#include <QtGlobal>

namespace kivora {

RunnerProfile RunnerProfile::normal() {
  // Filled by position: the three strings share a type, so swapping two would still compile.
  return {false, QStringLiteral("com.kivora.app"), QStringLiteral("Kivora.App.MainInstance"),
          QStringLiteral("Kivora.App.MainWindow")};
}

RunnerProfile RunnerProfile::qaProfile() {
  return {true, QStringLiteral("com.kivora.qa.app"), QStringLiteral("Kivora.QA.MainInstance"),
          QStringLiteral("Kivora.QA.MainWindow")};
}

QString qaUserName() { return QStringLiteral(KIVORA_QA_USER_NAME); }

QString qaComputerName() { return QStringLiteral(KIVORA_QA_COMPUTER_NAME); }

EnvironmentLookup processEnvironment() {
  return [](const char* name) -> std::optional<QByteArray> {
    // Existence is tested apart from the value, because the gate refuses on a variable that is set
    // but empty.
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    return qgetenv(name);
  };
}

std::optional<RunnerProfile> runQaGate(const EnvironmentLookup& environment, const SystemIdentity& identity) {
  const std::optional<QByteArray> request = environment("KIVORA_QA_PROFILE");
  if (request && *request == "1") {
    // A name that cannot be read matches nothing, and the computer is still tried.
    const std::optional<QString> user = identity.userName();
    if (user && user->compare(qaUserName(), Qt::CaseInsensitive) == 0) return RunnerProfile::qaProfile();
    const std::optional<QString> computer = identity.computerName();
    if (computer && computer->compare(qaComputerName(), Qt::CaseInsensitive) == 0) return RunnerProfile::qaProfile();
    return std::nullopt;
  }
  // Build and test jobs must never start a normal client by accident.
  if (environment("WINSCRIPT_REPO") || environment("CI")) return std::nullopt;
  return RunnerProfile::normal();
}

}  // namespace kivora
