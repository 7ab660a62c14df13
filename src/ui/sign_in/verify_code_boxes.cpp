/*
 * Builds a row of one-digit line edits that behave as one code field: edits move the focus along
 * the row, and Enter in a box is passed on as the widget's own signal. The boxes are created once
 * in the constructor and then reached through boxes_, and restyle sets their look again whenever
 * the widget changes its parent.
 */
#include "ui/sign_in/verify_code_boxes.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/themed_sheet.h"
#include "ui/sign_in/sign_in_metrics.h"

namespace kivora {

VerifyCodeBoxes::VerifyCodeBoxes(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, kSignInMetrics.codeGapBelow);
  row->setSpacing(kSignInMetrics.codeSpacing);
  // The "?" lets a box be empty, without which a digit could not be deleted. One validator serves
  // all boxes and is owned by this widget.
  auto* validator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]?")), this);
  for (int i = 0; i < count; ++i) {
    auto* b = new QLineEdit(this);
    b->setObjectName(QStringLiteral("digit-%1").arg(i));
    b->setMaxLength(1);
    b->setValidator(validator);
    b->setAlignment(Qt::AlignCenter);
    b->setInputMethodHints(Qt::ImhDigitsOnly);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    boxes_[static_cast<size_t>(i)] = b;
    row->addWidget(b);
    // textEdited reports only edits by the user, so text set with setText does not move the focus.
    connect(b, &QLineEdit::textEdited, this, [this, i](const QString& text) {
      if (!text.isEmpty() && i < count - 1) {
        boxes_[static_cast<size_t>(i) + 1]->setFocus(Qt::OtherFocusReason);
        // Selected so that the next digit replaces an old one; with a maximum length of 1 a filled
        // box would otherwise refuse it.
        boxes_[static_cast<size_t>(i) + 1]->selectAll();
      } else if (text.isEmpty() && i > 0) {
        boxes_[static_cast<size_t>(i - 1)]->setFocus(Qt::OtherFocusReason);
      }
    });
    // An empty box satisfies the validator as well, so the signal can come before all six digits
    // are there.
    connect(b, &QLineEdit::returnPressed, this, &VerifyCodeBoxes::submitted);
  }
  // Comes last because it walks boxes_, which must be filled by then.
  restyle();
}

std::array<QString, VerifyCodeBoxes::count> VerifyCodeBoxes::digits() const {
  std::array<QString, count> out;
  // An empty box gives an empty string in its place, so positions are kept.
  for (int i = 0; i < count; ++i) out[static_cast<size_t>(i)] = boxes_[static_cast<size_t>(i)]->text();
  return out;
}

void VerifyCodeBoxes::setCounterText(const QString& text) {
  for (int i = 0; i < count; ++i) {
    // With the text "code" the third box is announced as "code 3/6".
    boxes_[static_cast<size_t>(i)]->setAccessibleName(QStringLiteral("%1 %2/%3").arg(text).arg(i + 1).arg(count));
  }
}

void VerifyCodeBoxes::changeEvent(QEvent* e) {
  // The font is set again here because a new parent can change what the boxes inherit.
  if (e->type() == QEvent::ParentChange) restyle();
  QWidget::changeEvent(e);
}

void VerifyCodeBoxes::restyle() {
  for (QLineEdit* b : boxes_) {
    setThemedStyleSheet(b, [b](const KivoraTheme& theme) {
      const QFont big = theme.text.headlineSmall.font(KTextScaler::of(b));
      b->setFont(big);
      const SignInMetrics& m = kSignInMetrics;
      // arg() fills the lowest number left, not the first in the text: the four colours take %1 to
      // %4, then size %5, radius %6, minimum height %7 and maximum width %8. The order of the
      // calls below has to follow the numbers.
      return QStringLiteral(
                 "QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: %6px;"
                 " min-height: %7px; max-width: %8px; font-size: %5px; font-weight: 600; }"
                 "QLineEdit:focus { border: 2px solid %4; }")
          .arg(cssColor(theme.colors.surfaceContainerHighest), cssColor(theme.colors.onSurface),
               cssColor(theme.colors.outlineVariant), cssColor(theme.colors.primary))
          .arg(big.pixelSize() > 0 ? big.pixelSize() : m.codeFallbackTextSize)
          .arg(m.codeRadius)
          .arg(m.codeMinHeight)
          .arg(m.codeMaxWidth);
    });
  }
}

}  // namespace kivora
