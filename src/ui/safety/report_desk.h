#pragma once
// The report desk (Ctrl+Shift+F): once at a time, for a signed-in,
// unrestricted account.
#include <qcoro/qcorotask.h>

class QWidget;

namespace kivora {

QCoro::Task<void> openReportDesk(QWidget* context);

}  // namespace kivora
