#include "ui/shell/shell_notice_rules.h"

#include "ui/shell/shell_metrics.h"

namespace kivora {

ShellNoticeLayout layoutNotices(const ShellNoticeInputs& in) {
  ShellNoticeLayout out;
  out.sessionSetup = in.persistencePending || in.bootstrapPending;
  if (out.sessionSetup) {
    // A token that was not kept matters more than a load that can be retried.
    out.messageKey =
        in.persistencePending ? QStringLiteral("authSessionNotSaved") : QStringLiteral("authSessionLoading");
    out.retryEnabled = !in.retryRunning;
    out.retryBelow = in.width < kShellMetrics.noticeActionBesideFrom;
  }
  out.callReturn = in.callActive && in.page != QLatin1String("call");
  return out;
}

}  // namespace kivora
