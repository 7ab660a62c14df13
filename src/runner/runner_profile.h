#pragma once
// Which profile a start runs (normal or QA) and whether it may start at all.
// The QA profile keeps its own instance, window marker and desktop identity,
// so a QA client and a normal client can run side by side.
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "platform/system_identity.h"

namespace kivora {

struct RunnerProfile {
  bool qa = false;
  // The desktop identity of the process (taskbar grouping, notifications).
  QString appUserModelId;
  // The instance lock's name ("Kivora.App.MainInstance").
  QString instanceName;
  // The running main window's marker; on this platform the name of the
  // instance socket that later starts hand their links to.
  QString mainWindowMarker;

  static RunnerProfile normal();
  static RunnerProfile qaProfile();
};

// Build settings: the one account and the one machine that may use the QA
// profile.
QString qaUserName();
QString qaComputerName();

// The program's exit code when the QA gate refuses a start.
constexpr int kQaRefusedExitCode = 73;

// Reads an environment variable: none when it does not exist, else its value
// (which may be empty).
using EnvironmentLookup = std::function<std::optional<QByteArray>(const char* name)>;
EnvironmentLookup processEnvironment();

// The QA gate. "KIVORA_QA_PROFILE" equal to exactly "1" asks for the QA
// profile, which runs only for qaUserName() or, failing that, on
// qaComputerName() (letter case ignored); any other request is refused.
// Without that request, the existence of "WINSCRIPT_REPO" or "CI" (with any
// value, also an empty one) refuses the start; else the normal profile runs.
// None means refused.
std::optional<RunnerProfile> runQaGate(const EnvironmentLookup& environment, const SystemIdentity& identity);

}  // namespace kivora
