#pragma once
// The labelled text field: a filled input whose translated label floats
// above the text, an optional suffix icon, the validator's error below and
// 14 pixels of space after it. A password field always has one line.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include "ui/kit/k_icon_data.h"
#include "ui/kit/k_text_controller.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace kivora {

class KAdaptiveIcon;

enum class KKeyboardType { text, email, number, phone, url, multiline };

// Turns the text before an edit and the edited text into the text kept.
using KInputFormatter = std::function<QString(const QString& before, const QString& edited)>;

class KField : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    bool password = false;
    bool readOnly = false;
    int lines = 1;
    std::function<void(const QString&)> onChanged;
    std::function<std::optional<QString>(const QString&)> validator;
    std::function<void()> onTap;
    KKeyboardType keyboardType = KKeyboardType::text;
    QList<KInputFormatter> inputFormatters;
    std::optional<KIconData> suffix;
  };

  KField(const QString& labelKey, KTextController* controller, Options options, QWidget* parent = nullptr);

  // Runs the validator and shows its error; true when there is none.
  bool validate();
  std::optional<QString> errorText() const { return error_; }
  QString text() const;
  bool obscured() const;
  // 1 for a password field, else the given line count.
  int maxLines() const { return options_.password ? 1 : qMax(1, options_.lines); }
  bool multiLine() const { return plain_ != nullptr; }
  bool labelFloating() const;
  QString labelText() const;
  QWidget* input() const;
  void retranslate();
  // A label made by the caller (a numbered row's), shown as it is instead
  // of the label key's text; empty: the key's text again.
  void setLabelText(const QString& label);

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* e) override;
  // Texts resolve again when shown: a control built before it was placed
  // under its state's view finds the state then.
  void showEvent(QShowEvent* e) override;

 private:
  void edited(const QString& value);
  void refreshLabel();
  QRect boxRect() const;

  QString key_;
  QString labelOverride_;
  QPointer<KTextController> controller_;
  Options options_;
  QLabel* label_;
  QLineEdit* line_ = nullptr;
  QPlainTextEdit* plain_ = nullptr;
  KAdaptiveIcon* suffix_ = nullptr;
  QLabel* errorLabel_;
  std::optional<QString> error_;
  QString last_;
  bool applying_ = false;
};

}  // namespace kivora
