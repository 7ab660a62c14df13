/*
 * Picks the window's page by testing session and voice state in a fixed order, where the first
 * match wins.
 */
#include "ui/shell/root_branch.h"

#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

bool showsCompactCall(KivoraState& state) {
  const SessionArea& account = state.session();
  return !account.restricted() && !account.sanction() && account.user() && state.voice().engine().connected() &&
         state.voice().callPresentation().compact();
}

RootBranch rootBranch(KivoraState& state) {
  // This may go ahead of the restricted test because showsCompactCall itself refuses a restricted
  // or sanctioned account.
  if (showsCompactCall(state)) return RootBranch::compactCall;
  if (!state.initialized()) return RootBranch::startup;
  // Tested before the user, since a restricted account may still have one and would otherwise
  // reach the main page.
  if (state.session().restricted() || state.session().sanction()) return RootBranch::restricted;
  if (state.session().user()) return RootBranch::main;
  return RootBranch::signIn;
}

QString rootBranchName(RootBranch branch) {
  switch (branch) {
    case RootBranch::compactCall:
      return QStringLiteral("compactCall");
    case RootBranch::startup:
      return QStringLiteral("startup");
    case RootBranch::restricted:
      return QStringLiteral("restricted");
    case RootBranch::main:
      return QStringLiteral("main");
    case RootBranch::signIn:
      return QStringLiteral("signIn");
  }
  return {};
}

}  // namespace kivora
