#pragma once
// The form a poll is written in: a question, two or more options and a
// duration, for a chat poll, a chat decision or a live stream's poll. The
// form only gathers and checks the input and builds the request body; its
// host's action does the rest, and the form closes its panel when that
// action completes. A failed attempt leaves the input as it was and shows
// the failure above the publish button; every attempt of one form carries
// the same nonce.
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "ui/polls/poll_rules.h"

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace kivora {

class CommunityArea;
class Clock;
class KButton;
class KField;
class KIcon;
class KLiveText;
class KSwitch;
class KTextController;
class NavigationArea;

class PollEditor final : public QWidget {
  Q_OBJECT
 public:
  using SubmitAction = std::function<QCoro::Task<void>(Json body)>;
  // `t` translates; `failureText` turns a failure into the text shown;
  // `micros` is the clock the nonce is made from.
  struct Deps {
    std::function<QString(const QString&)> t;
    std::function<QString(std::exception_ptr)> failureText;
    std::function<qint64()> micros;
  };

  PollEditor(Deps deps, SubmitAction onSubmit, bool live, bool decision, bool attentionAvailable,
             QWidget* parent = nullptr);
  ~PollEditor() override;

  // Publishes with `duration`; does nothing while busy or while the form
  // is not publishable.
  QCoro::Task<void> submit(int duration);

  bool live() const { return live_; }
  bool busy() const { return busy_; }
  // Made on first use, the same for the rest of the form's life.
  QString nonce();
  PollForm form() const;
  int duration() const;
  std::optional<QString> failure() const { return failure_; }

  void addOption();
  void removeOption(int index);
  void revealEmoji(int index);

  KTextController* question() const { return question_; }
  QList<KTextController*> options() const { return options_; }
  KField* questionField() const { return questionField_; }
  KField* optionField(int index) const;
  // The emoji field of an option once revealed, else none.
  KField* emojiField(int index) const;
  KIcon* emojiButton(int index) const;
  KIcon* removeButton(int index) const;
  KButton* addButton() const { return add_; }
  KButton* publishButton() const { return publish_; }
  KSwitch* multipleSwitch() const { return multiple_; }
  KSwitch* anonymousSwitch() const { return anonymous_; }
  QLabel* anonymousHint() const { return anonymousHint_; }
  QComboBox* durationChooser() const { return durations_; }
  KLiveText* failureLabel() const { return failureLabel_; }

 signals:
  // The host's action completed: the panel is closed.
  void published();

 private:
  struct Row {
    QWidget* view = nullptr;
    KField* text = nullptr;
    QWidget* emojiSlot = nullptr;
    KIcon* emojiButton = nullptr;
    KField* emoji = nullptr;
    KTextController* emojiText = nullptr;
    KIcon* remove = nullptr;
  };
  QString t(const char* key) const;
  Row buildRow(KTextController* controller);
  void renumber();
  void refresh();
  void focusAfter(QWidget* field);

  Deps deps_;
  SubmitAction onSubmit_;
  bool live_;
  bool decision_;
  bool attentionAvailable_;
  PollLimits limits_;

  KTextController* question_;
  QList<KTextController*> options_;
  // Taken out of the form, released with the others when the form ends.
  QList<KTextController*> removed_;
  QHash<KTextController*, Row> rows_;
  QHash<KTextController*, QString> emoji_;
  bool busy_ = false;
  std::optional<int> chosenDuration_;
  std::optional<QString> failure_;
  QString nonce_;

  KField* questionField_;
  QVBoxLayout* rowsLayout_;
  KButton* add_;
  KSwitch* multiple_ = nullptr;
  KSwitch* anonymous_ = nullptr;
  QLabel* anonymousHint_ = nullptr;
  QComboBox* durations_;
  KLiveText* failureLabel_;
  KButton* publish_;
};

// Opens the chat poll form (a decision with `decision`) in a community panel
// anchored at `anchor`; completes when the panel closes. Publishing in
// another channel than the one the form was opened in creates nothing and
// shows the generic failure.
QCoro::Task<void> showMessagePollEditor(QWidget* context, QPointer<CommunityArea> community,
                                        QPointer<NavigationArea> navigation, PollEditor::Deps deps, QRectF anchor,
                                        bool decision = false);

}  // namespace kivora
