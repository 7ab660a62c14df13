#pragma once
// The hero's options menu and its explanation, anchored at the control that
// opened them.
#include <QList>
#include <QPair>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace kivora {

// A menu 220 wide of (value, label text) rows; completes with the chosen
// value, or none when dismissed.
QCoro::Task<std::optional<QString>> homeChoice(QWidget* context, QList<QPair<QString, QString>> choices);
// The explanation text in a panel 340 wide.
QCoro::Task<void> homeExplanation(QWidget* context, QString text);

}  // namespace kivora
