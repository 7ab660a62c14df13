#pragma once
// The list of the window's keyboard shortcuts (Ctrl+/), and its dialog.
#include <QList>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

namespace kivora {

struct ShortcutRow {
  QString textKey;
  QString keys;
};

// The rows in the order they are shown.
const QList<ShortcutRow>& shortcutRows();

class ShortcutList : public QWidget {
  Q_OBJECT
 public:
  explicit ShortcutList(QWidget* parent = nullptr);
};

// Opens the shortcut list in a dialog with one "close" button.
QCoro::Task<void> showShortcutList(QWidget* context);

}  // namespace kivora
