#pragma once
// The small dialogs of the events calendar: a yes-or-no question with a
// text under its title, and the picker of a date and a time of day.
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QCalendarWidget;
class QTimeEdit;
class QWidget;

namespace kivora {

// Asks with the title t(titleKey), the text t(bodyKey), "cancel" (answers
// no) and the yes button yesKey; true only for yes.
QCoro::Task<bool> askEventQuestion(QWidget* context, std::function<QString(const QString&)> t, QString titleKey,
                                   QString bodyKey, QString yesKey);

// The picker's days: 1 January 2000 to 1 January 2200.
QDate firstPickableDay();
QDate lastPickableDay();

// Asks for a local date and a time of day, starting at `initial`: a month
// calendar over the pickable days above an hour and minute field, both
// usable by keyboard (Enter on a day picks it). The answer has seconds 0;
// none when dismissed.
QCoro::Task<std::optional<QDateTime>> pickEventDateTime(QWidget* context, std::function<QString(const QString&)> t,
                                                        QString labelKey, QDateTime initial);

// A phone sheet's body: `content` with `padding` around it in a vertical
// scroll area.
QWidget* paddedSheetBody(QWidget* content, int padding);

}  // namespace kivora
