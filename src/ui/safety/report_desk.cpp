#include "ui/safety/report_desk.h"

namespace kivora {

// The desk itself comes with the help and safety pages.
QCoro::Task<void> openReportDesk(QWidget*) { co_return; }

}  // namespace kivora
