#pragma once
// Which application-wide notices stand under the title bar: the session
// setup that did not finish (with its retry) and the way back to a running
// call. The invitation banners come with their own screens.
#include <QString>

namespace kivora {

struct ShellNoticeInputs {
  bool persistencePending = false;  // the refresh token was not stored
  bool bootstrapPending = false;    // the account's first load failed
  bool retryRunning = false;
  bool callActive = false;  // a direct call is on
  QString page;
  double width = 0;
};

struct ShellNoticeLayout {
  bool sessionSetup = false;
  QString messageKey;  // "authSessionNotSaved" or "authSessionLoading"
  bool retryEnabled = false;
  // Below the message in a narrow window, beside it otherwise.
  bool retryBelow = false;
  bool callReturn = false;
};

ShellNoticeLayout layoutNotices(const ShellNoticeInputs& in);

}  // namespace kivora
