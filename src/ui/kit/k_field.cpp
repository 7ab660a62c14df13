/*
 * Builds a text field around one input, either a QLineEdit or a QPlainTextEdit, and keeps it in
 * step with an optional controller. A user's edit runs through the formatters, then to the
 * controller and last to onChanged; a change made in the controller goes the other way, into the
 * input. last_ holds the text last accepted, and applying_ keeps the two directions from feeding
 * each other. Focus and text decide whether the label floats, and the field itself paints the box
 * and border behind the transparent input.
 */
#include "ui/kit/k_field.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_tokens.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_adaptive_icon.h"

namespace kivora {

namespace {

Qt::InputMethodHints hintsFor(KKeyboardType type) {
  switch (type) {
    case KKeyboardType::email:
      return Qt::ImhEmailCharactersOnly;
    case KKeyboardType::number:
      return Qt::ImhFormattedNumbersOnly;
    case KKeyboardType::phone:
      return Qt::ImhDialableCharactersOnly;
    case KKeyboardType::url:
      return Qt::ImhUrlCharactersOnly;
    case KKeyboardType::multiline:
    case KKeyboardType::text:
      return Qt::ImhNone;
  }
  return Qt::ImhNone;
}

// The input draws no frame of its own: the field paints the filled box.
const char* kBareInput =
    "QLineEdit, QPlainTextEdit { background: transparent; border: none; padding: 0; margin: 0; }"
    "QLineEdit:focus, QPlainTextEdit:focus { border: none; padding: 0; }";

}  // namespace

// The initial text is put in before the change signals are connected, so it passes through neither
// the formatters nor onChanged. retranslate comes last because it uses the input and both labels,
// which must exist by then.
KField::KField(const QString& labelKey, KTextController* controller, Options options, QWidget* parent)
    : QWidget(parent), key_(labelKey), controller_(controller), options_(std::move(options)) {
  const KivoraTheme& theme = KivoraTheme::of(this);
  const KComponentMetrics& m = theme.components;
  const KFieldMetrics& f = kFieldMetrics;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, f.gapBelow);
  outer->setSpacing(f.errorSpacing);

  auto* box = new QWidget(this);
  box->setObjectName(QStringLiteral("kivoraFieldBox"));
  box->setAttribute(Qt::WA_TranslucentBackground);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(qRound(m.fieldPaddingH), f.boxPaddingV, qRound(m.fieldPaddingH), f.boxPaddingV);
  row->setSpacing(f.rowSpacing);
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(f.labelSpacing);
  label_ = new QLabel(box);
  column->addWidget(label_);

  const QString initial = controller_ ? controller_->text() : QString();
  if (maxLines() > 1) {
    plain_ = new QPlainTextEdit(box);
    plain_->setPlainText(initial);
    plain_->setStyleSheet(QString::fromLatin1(kBareInput));
    plain_->setReadOnly(options_.readOnly);
    // Tab moves on to the next control instead of being typed into the text.
    plain_->setTabChangesFocus(true);
    const int lineH = plain_->fontMetrics().lineSpacing();
    // The height is fixed by the line count, so longer text scrolls: 3 lines at a spacing of 18
    // take 54 pixels plus the padding.
    plain_->setFixedHeight(lineH * maxLines() + f.linesPadding);
    plain_->setInputMethodHints(hintsFor(options_.keyboardType));
    connect(plain_, &QPlainTextEdit::textChanged, this, [this] { edited(plain_->toPlainText()); });
    plain_->installEventFilter(this);
    // Mouse presses in a QPlainTextEdit arrive at its viewport, while focus events arrive at the
    // edit, so both are watched.
    plain_->viewport()->installEventFilter(this);
    column->addWidget(plain_);
  } else {
    line_ = new QLineEdit(box);
    line_->setText(initial);
    line_->setStyleSheet(QString::fromLatin1(kBareInput));
    line_->setReadOnly(options_.readOnly);
    line_->setEchoMode(options_.password ? QLineEdit::Password : QLineEdit::Normal);
    line_->setInputMethodHints(hintsFor(options_.keyboardType) |
                               (options_.password ? Qt::ImhSensitiveData | Qt::ImhNoPredictiveText : Qt::ImhNone));
    // textEdited is emitted for the user's edits and not for setText, unlike textChanged of the
    // multi-line input.
    connect(line_, &QLineEdit::textEdited, this, [this](const QString& v) { edited(v); });
    line_->installEventFilter(this);
    column->addWidget(line_);
  }
  last_ = initial;
  row->addLayout(column, 1);
  if (options_.suffix) {
    suffix_ = new KAdaptiveIcon(*options_.suffix, f.suffixSize, std::nullopt, {}, box);
    row->addWidget(suffix_, 0, Qt::AlignVCenter);
  }
  outer->addWidget(box);

  errorLabel_ = new QLabel(this);
  errorLabel_->setWordWrap(true);
  errorLabel_->setContentsMargins(qRound(m.fieldPaddingH), 0, 0, 0);
  errorLabel_->hide();
  outer->addWidget(errorLabel_);

  if (controller_) {
    connect(controller_, &KTextController::changed, this, [this](const QString& t) {
      if (applying_ || t == text()) return;
      // Must come before the input is set: setPlainText emits textChanged, and edited then finds
      // the text equal to last_ and stops without calling onChanged, provided the formatters leave
      // it as it is.
      last_ = t;
      if (line_) line_->setText(t);
      if (plain_) plain_->setPlainText(t);
      refreshLabel();
    });
  }
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  retranslate();
}

// Exactly one of the two inputs exists, chosen in the constructor by maxLines().
QWidget* KField::input() const { return line_ ? static_cast<QWidget*>(line_) : plain_; }

QString KField::text() const { return line_ ? line_->text() : plain_->toPlainText(); }

bool KField::obscured() const { return line_ && line_->echoMode() == QLineEdit::Password; }

QString KField::labelText() const { return label_->text(); }

bool KField::labelFloating() const { return input()->hasFocus() || !text().isEmpty(); }

// Safe to repeat, and run on construction, show, a new parent and a new label. A label from the
// caller wins over the key; without an app the key itself is shown. The placeholder gets the same
// text because it stands in for the label while the field is empty and unfocused.
void KField::retranslate() {
  KivoraContext ctx(this);
  const QString label = !labelOverride_.isEmpty() ? labelOverride_ : ctx.hasApp() ? ctx.t(key_) : key_;
  label_->setText(label);
  if (line_) line_->setPlaceholderText(label);
  if (plain_) plain_->setPlaceholderText(label);
  input()->setAccessibleName(label);
  const KivoraTheme& theme = KivoraTheme::of(this);
  QFont small = theme.text.bodySmall.font();
  small.setPixelSize(qRound(KTextScaler::of(this).scale(kFieldMetrics.labelSize)));
  label_->setFont(small);
  errorLabel_->setFont(small);
  setThemedTextColor(errorLabel_, [](const KivoraTheme& t) { return t.colors.error; });
  refreshLabel();
}

void KField::setLabelText(const QString& label) {
  if (label == labelOverride_) return;
  labelOverride_ = label;
  retranslate();
}

void KField::showEvent(QShowEvent* e) {
  retranslate();
  QWidget::showEvent(e);
}

void KField::changeEvent(QEvent* e) {
  // Qt sends this event only to the widget that was moved itself; a move of one of its ancestors
  // is picked up in showEvent.
  if (e->type() == QEvent::ParentChange) retranslate();
  QWidget::changeEvent(e);
}

void KField::refreshLabel() {
  const bool floating = labelFloating();
  // Resting: the label is the placeholder in the input's place; floating:
  // it sits small above the text. The row keeps its height either way.
  const bool focused = input()->hasFocus();
  // The focus state is captured by value, so the colour follows the focus only because each focus
  // change calls refreshLabel again.
  setThemedTextColor(
      label_, [focused](const KivoraTheme& t) { return focused ? t.colors.secondary : t.colors.onSurfaceVariant; });
  QSizePolicy sp = label_->sizePolicy();
  sp.setRetainSizeWhenHidden(true);
  label_->setSizePolicy(sp);
  label_->setVisible(floating);
  update();
}

// Formatters run in list order; each gets last_ as the text before and the previous one's result
// as the edited text.
void KField::edited(const QString& value) {
  QString kept = value;
  for (const KInputFormatter& f : options_.inputFormatters) kept = f(last_, kept);
  // Writes the corrected text back with signals blocked. If last_ is "12", the user types "12a"
  // and a formatter keeps digits only, the input returns to "12".
  if (kept != value && line_) {
    const QSignalBlocker block(line_);
    line_->setText(kept);
  }
  // Both tests are needed: in the example above kept equals last_ but not value, so the controller
  // and onChanged are still told "12".
  if (kept == last_ && kept == value) {
    refreshLabel();
    return;
  }
  last_ = kept;
  if (controller_) {
    // While this is set, the controller's changed signal doesn't write the text back into the
    // input, which could move the cursor.
    applying_ = true;
    controller_->setText(kept);
    applying_ = false;
  }
  refreshLabel();
  if (options_.onChanged) options_.onChanged(kept);
}

// Without a validator the field is valid. The error stays until the next call; editing doesn't
// clear it.
bool KField::validate() {
  error_ = options_.validator ? options_.validator(text()) : std::nullopt;
  errorLabel_->setText(error_.value_or(QString()));
  errorLabel_->setVisible(error_.has_value());
  update();
  return !error_.has_value();
}

bool KField::eventFilter(QObject* watched, QEvent* event) {
  // Qt has already moved the focus when it sends these events, so hasFocus() gives the new state
  // here.
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) refreshLabel();
  // onTap runs for a read-only field too, and the press still reaches the input afterwards.
  if (event->type() == QEvent::MouseButtonPress && options_.onTap && isEnabled()) options_.onTap();
  return QWidget::eventFilter(watched, event);
}

// The box without the error text and the gap below it, in the field's own coordinates.
QRect KField::boxRect() const {
  const QWidget* box = findChild<QWidget*>(QStringLiteral("kivoraFieldBox"));
  return box ? box->geometry() : rect();
}

void KField::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  const KivoraSurfaces s = KivoraSurfaces::ofTheme(theme);
  const double r = theme.components.fieldRadius;
  const bool focused = input()->hasFocus();
  QColor border = theme.colors.outline;
  border.setAlphaF(0.4f);
  double width = kFieldMetrics.borderWidth;
  // An error outranks focus, so an invalid field keeps the error colour while it is being edited.
  if (error_) {
    border = theme.colors.error;
    width = kFieldMetrics.activeBorderWidth;
  } else if (focused) {
    border = theme.colors.secondary;
    width = kFieldMetrics.activeBorderWidth;
  }
  // A stroke is centred on its path, so the path moves in by half the pen: a 2 px border is inset
  // by 1 and stays inside the box.
  const QRectF box = QRectF(boxRect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
  QPainterPath path;
  path.addRoundedRect(box, r, r);
  p.fillPath(path, isEnabled() ? s.field : QColor(s.field.red(), s.field.green(), s.field.blue(), 120));
  p.setPen(QPen(border, width));
  p.drawPath(path);
}

}  // namespace kivora
