#pragma once
// The translated label of an audit action, with the raw action as its
// tooltip; an action without a label of its own reads "auditActionOther".
// The staff console brings the full table of labels.
#include <QString>
#include <functional>

class QLabel;
class QWidget;

namespace kivora {

// The text key of an audit action.
QString auditActionKey(const QString& action);
QLabel* auditActionText(const QString& action, const std::function<QString(const QString&)>& t,
                        QWidget* parent = nullptr);

}  // namespace kivora
