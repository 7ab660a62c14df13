#include "ui/shell/page_registry.h"

#include <QLabel>

#include "model/records/channel.h"
#include "state/kivora_state.h"
#include "state/voice/voice_area.h"
#include "ui/qr/qr_login_panel.h"
#include "ui/shell/main_shell.h"
#include "ui/shell/screen_deps.h"
#include "ui/shell/shell_slots.h"

namespace kivora {

namespace {

// The compact call window's own page comes with the call screens; until
// then it names the voice channel.
QWidget* compactCallPage(KivoraState& state, QWidget* parent) {
  const std::optional<Channel>& channel = state.voice().voiceChannel();
  auto* compact = new QLabel(channel ? channel->name() : QString(), parent);
  compact->setObjectName(QStringLiteral("compactCallPage"));
  compact->setAlignment(Qt::AlignCenter);
  return compact;
}

QWidget* startupPage(KivoraState& state, QWidget* parent) {
  return new LearningStartup(learningStartupDeps(state), parent);
}

QWidget* restrictedPage(KivoraState& state, QWidget* parent) {
  return new RestrictedAccountView(restrictedAccountDeps(state), parent);
}

// The shell's column inside the call dock, which shows the voice room or
// call outside the call page.
QWidget* mainPage(KivoraState& state, QWidget* parent) {
  return dockCalls(state, new MainShell(state, parent), parent);
}

// The shell offers the QR sign-in on the sign-in page through its panel.
QWidget* signInPage(KivoraState& state, QWidget* parent) {
  QrLoginPanel::registerWithSignIn();
  return new SignInPage(signInDeps(state), parent);
}

}  // namespace

const QList<ShellPage>& shellPages() {
  static const QList<ShellPage> pages = {
      {RootBranch::compactCall, &compactCallPage}, {RootBranch::startup, &startupPage},
      {RootBranch::restricted, &restrictedPage},   {RootBranch::main, &mainPage},
      {RootBranch::signIn, &signInPage},
  };
  return pages;
}

QWidget* makeShellPage(RootBranch branch, KivoraState& state, QWidget* parent) {
  for (const ShellPage& page : shellPages())
    if (page.branch == branch) return page.make(state, parent);
  return new QWidget(parent);
}

}  // namespace kivora
