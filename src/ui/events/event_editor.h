#pragma once
// The event editor: a new event of the open server, or an existing one.
// The widgets only show and change an EventForm (model/events), which holds
// the rules of the rule text, the preview, the refusals and the body. After
// a save the editor closes with no value; a "forbidden" answer closes it
// with that error, which the opener raises to its caller; any other failure
// stays under the form.
#include <QPointer>
#include <QWidget>
#include <any>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "model/events/event_form.h"
#include "model/json.h"
#include "ui/events/events_deps.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace kivora {

class EventButton;
class KField;
class KLiveText;
class KSwitch;
class KTextController;

struct KEventEditorMetrics {
  int contentWidth = 560;
  int spacing = 10;
  int chipSpacing = 6;
  int buttonSpacing = 8;
  int maxScrollHeight = 520;
  int tileHeight = 44;
  double tileGlyph = 18;
  int tileGlyphInset = 8;
  int sheetPadding = 16;
  double sheetShare = 0.9;
};
inline constexpr KEventEditorMetrics kEventEditorMetrics{};

class EventEditor final : public QWidget {
  Q_OBJECT
 public:
  using Close = std::function<void(std::optional<std::any> result)>;

  // `event`: the service's record, or an empty object for a new event.
  // `phone`: the buttons stand in a row under the form; otherwise the
  // opener places buttons() as the dialog's actions.
  EventEditor(EventsDeps deps, Json event, bool phone, QWidget* parent = nullptr);
  ~EventEditor() override;

  void setOnClose(Close close) { close_ = std::move(close); }

  const EventForm& form() const { return form_; }
  bool isNew() const { return isNew_; }
  bool saving() const { return saving_; }
  std::optional<QString> error() const { return error_; }
  // The preview rows now shown, in their order.
  const std::vector<EventOccurrence>& shownPreview() const { return shownPreview_; }

  // Validates and sends; does nothing while a save runs.
  QCoro::Task<void> save();
  void cancel();

  // What the date tiles' pickers do with a picked local date and time.
  void setStart(Instant t);
  void setEnd(Instant t);
  void setUntil(Instant t);
  // A preview row's box.
  void setException(Instant t, bool excluded);

  QList<QWidget*> buttons() const;
  EventButton* saveButton() const { return save_; }
  EventButton* cancelButton() const { return cancel_; }
  KField* nameField() const { return nameField_; }
  KField* intervalField() const { return intervalField_; }
  KField* countField() const { return countField_; }
  KField* monthDayField() const { return monthDayField_; }
  QComboBox* kindChoice() const { return kind_; }
  QComboBox* recurrenceChoice() const { return recurrence_; }
  QComboBox* endingChoice() const { return ending_; }
  QComboBox* channelChoice() const { return channel_; }
  QPushButton* startTile() const { return startTile_; }
  QPushButton* endTile() const { return endTile_; }
  QPushButton* untilTile() const { return untilTile_; }
  QPushButton* weekdayChip(int i) const { return weekdayChips_.value(i); }
  QList<QCheckBox*> previewRows() const;
  KSwitch* adultSwitch() const { return adult_; }
  KLiveText* errorLabel() const { return errorLabel_; }
  QLabel* zoneLine() const { return zoneLine_; }

 private:
  QString t(const char* key) const;
  QComboBox* choice(const char* labelKey, const char* objectName, QVBoxLayout* column);
  QPushButton* dateTile(const char* objectName, QVBoxLayout* column);
  void pick(QString which);
  void rebuild();
  void rebuildPreview();
  void finish(std::optional<std::any> result);

  EventsDeps deps_;
  Json event_;
  bool isNew_;
  bool phone_;
  QString guildId_;
  EventForm form_;
  bool saving_ = false;
  std::optional<QString> error_;
  Close close_;
  std::vector<EventOccurrence> shownPreview_;
  std::vector<Instant> shownExceptions_;
  bool previewShown_ = false;

  KTextController *name_, *description_, *location_, *interval_, *count_, *monthDay_;
  KField *nameField_, *descriptionField_, *locationField_, *intervalField_, *countField_, *monthDayField_;
  QComboBox *kind_, *recurrence_, *ending_, *channel_;
  QPushButton *startTile_, *endTile_, *untilTile_;
  QLabel* zoneLine_;
  QWidget* recurrenceBox_;
  QWidget* weekdayRow_;
  QList<QPushButton*> weekdayChips_;
  QWidget* previewBox_;
  QVBoxLayout* previewRows_;
  QList<QCheckBox*> previewChecks_;
  QLabel* exceptionsLabel_;
  QWidget* exceptionsBox_;
  QVBoxLayout* exceptionRows_;
  KSwitch* adult_ = nullptr;
  KLiveText* errorLabel_;
  QProgressBar* progress_;
  EventButton *cancel_, *save_;
};

// Shows the editor (a phone sheet or a desktop dialog) for `event`, or for
// a new event of the open server; completes when it closes and throws the
// "forbidden" ApiError it closed with.
QCoro::Task<void> openEventEditor(QWidget* context, EventsDeps deps, std::optional<Json> event = std::nullopt);

// The server menu's "createEvent": the editor for a new event, its
// "forbidden" shown as an error toast.
QCoro::Task<void> createEventDialog(QWidget* context, EventsDeps deps);

}  // namespace kivora
