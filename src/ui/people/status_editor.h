#pragma once
// The signed-in user's presence: the status editor (status, custom text and
// how long the status lasts) and the status picker (the status alone, with
// a way on to the editor). On a wide window each opens as a menu at its
// anchor; below that the editor is a dialog and the picker a bottom sheet.
#include <QPointer>
#include <QRadioButton>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "ui/screen_texts.h"

class QVBoxLayout;

namespace kivora {

class DesktopArea;
class KTextController;
class SessionArea;

struct StatusDeps {
  SessionArea& session;
  DesktopArea& desktop;
  ScreenTexts texts;
  // The desktop status menu the wide picker shows (the footer's).
  std::function<QWidget*()> desktopMenu = {};
};

// The statuses in their order, and the editor's durations (0: never).
const QStringList& statusValues();
struct EditorDuration {
  int seconds;
  const char* label;
};
const std::vector<EditorDuration>& editorDurations();
// The second line of a status in the editor ("dndHint", "invisibleHint").
QString statusHintKey(const QString& status);
// The own status as the settings hold it, "online" when absent.
QString ownStatus(const DesktopArea& desktop);

class StatusEditor : public QWidget {
  Q_OBJECT
 public:
  // `menu`: the desktop form (menu rows that keep the menu open).
  StatusEditor(StatusDeps deps, bool menu, QWidget* parent = nullptr);

  const QString& status() const { return status_; }
  int durationSeconds() const { return durationSeconds_; }
  KTextController* note() const { return note_; }
  void chooseStatus(const QString& status);
  void chooseDuration(int seconds);
  // The save: the trimmed text, then the status with the duration as they
  // are once the text was saved, then the profile again; then it closes.
  // A failing step ends it and reaches the caller; the steps done stay.
  QCoro::Task<void> save();

 private:
  void rebuildChoices();

  StatusDeps deps_;
  bool menu_;
  QString status_;
  int durationSeconds_ = 0;
  KTextController* note_;
  QWidget* choices_ = nullptr;
  QVBoxLayout* choicesLayout_ = nullptr;
  QWidget* duration_ = nullptr;
  QVBoxLayout* durationLayout_ = nullptr;
};

// The picker's round mark: a radio button to assistive technology.
class StatusRadio : public QRadioButton {
  Q_OBJECT
 public:
  explicit StatusRadio(bool checked, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

class StatusPicker : public QWidget {
  Q_OBJECT
 public:
  // `choose` sets a status; `custom` opens the editor.
  StatusPicker(StatusDeps deps, std::function<void(QString)> choose, std::function<void()> custom,
               QWidget* parent = nullptr);
  QList<StatusRadio*> radios() const { return radios_; }

 private:
  void rebuild();

  StatusDeps deps_;
  std::function<void(QString)> choose_;
  std::function<void()> custom_;
  QVBoxLayout* rows_ = nullptr;
  QList<StatusRadio*> radios_;
};

// Completes when it closes.
QCoro::Task<void> showStatusEditor(StatusDeps deps, QWidget* context, std::optional<QRectF> anchor = std::nullopt);
QCoro::Task<void> showStatusPicker(StatusDeps deps, QWidget* context, std::optional<QRectF> anchor = std::nullopt);

}  // namespace kivora
