#pragma once
// What the window shows, in the order of precedence: the compact call
// window, the start-up screen until the start-up stages end, the
// restricted-account page, the signed-in frame, the sign-in page.
#include <QString>

namespace kivora {

class KivoraState;

enum class RootBranch { compactCall, startup, restricted, main, signIn };

// True when a signed-in, unrestricted session is connected to voice and the
// call presentation shows its compact window.
bool showsCompactCall(KivoraState& state);
RootBranch rootBranch(KivoraState& state);
QString rootBranchName(RootBranch branch);

}  // namespace kivora
