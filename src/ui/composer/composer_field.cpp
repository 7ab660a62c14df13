/*
 * Keeps a plain-text input within a bounded length and height, and turns key presses and clipboard
 * data into signals or text. A text change passes through the lambda in the constructor, which
 * trims the text first, then measures it, then reports it unless setText() made the change. A new
 * width leads to another measurement, since it alters how lines wrap. The size hints return the
 * current height, so a layout follows what fitHeight() last set.
 */
#include "ui/composer/composer_field.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

namespace kivora {

ComposerField::ComposerField(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName(QStringLiteral("composer"));
  setTabChangesFocus(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  document()->setDocumentMargin(4);
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    limitLength();
    fitHeight();
    if (!replacing_) emit edited();
  });
  fitHeight();
}

void ComposerField::setText(const QString& text) {
  // setPlainText() emits textChanged before it returns, so the flag has to be up for this one
  // call.
  replacing_ = true;
  setPlainText(text.left(kMaxLength));
  replacing_ = false;
  QTextCursor end = textCursor();
  end.movePosition(QTextCursor::End);
  setTextCursor(end);
}

void ComposerField::setMaxLines(int lines) {
  maxLines_ = std::max(1, lines);
  fitHeight();
}

void ComposerField::limitLength() {
  // Counted like the service counts: in UTF-16 units of the plain text.
  const QString text = toPlainText();
  if (text.size() <= kMaxLength) return;
  // Removing the overflow would emit textChanged again and run the handler inside itself. The
  // outer handler still calls fitHeight() afterwards.
  const QSignalBlocker quiet(this);
  QTextCursor cursor(document());
  cursor.setPosition(kMaxLength);
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  QTextCursor end = textCursor();
  end.movePosition(QTextCursor::End);
  setTextCursor(end);
}

void ComposerField::fitHeight() {
  int lines = 0;
  for (QTextBlock b = document()->begin(); b.isValid() && lines < maxLines_; b = b.next())
    lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
  // A block adds all its wrapped lines at once, so the sum may overshoot: with a limit of 5,
  // blocks of 3 and 4 lines give 7, cut to 5.
  lines = std::clamp(lines, 1, maxLines_);
  const int line = fontMetrics().lineSpacing();
  const int margins = int(2 * document()->documentMargin()) + contentsMargins().top() + contentsMargins().bottom();
  const int height = lines * line + margins;
  // setFixedHeight() leads back here through resizeEvent(); the comparison ends that loop once the
  // height fits.
  if (height != this->height()) {
    setFixedHeight(height);
    updateGeometry();
  }
}

void ComposerField::resizeEvent(QResizeEvent* e) {
  QPlainTextEdit::resizeEvent(e);
  // Wrapped lines change with the width.
  fitHeight();
}

QSize ComposerField::sizeHint() const { return QSize(QPlainTextEdit::sizeHint().width(), height()); }

QSize ComposerField::minimumSizeHint() const { return QSize(40, height()); }

bool ComposerField::canInsertFromMimeData(const QMimeData* source) const {
  if (source && source->hasUrls()) return false;
  return QPlainTextEdit::canInsertFromMimeData(source);
}

void ComposerField::insertFromMimeData(const QMimeData* source) {
  if (source && source->hasUrls() && !source->hasText()) return;
  QPlainTextEdit::insertFromMimeData(source);
}

void ComposerField::keyPressEvent(QKeyEvent* e) {
  const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  if (enter && !(e->modifiers() & Qt::ShiftModifier)) {
    e->accept();
    emit sendRequested();
    return;
  }
  if (enter) {
    // A line break, whatever else the platform would make of Shift+Return.
    textCursor().insertText(QStringLiteral("\n"));
    e->accept();
    return;
  }
  if (e->matches(QKeySequence::Paste)) emit pasteRequested();
  QPlainTextEdit::keyPressEvent(e);
}

}  // namespace kivora
