#pragma once
// The composer's text field: one to five lines, at most 4000 characters,
// Return sends (Shift+Return breaks the line), Ctrl+V also offers the
// clipboard's picture while the text on it is pasted as usual. Edits made
// by the user are told apart from the texts the composer puts in.
#include <QPlainTextEdit>

namespace kivora {

class ComposerField final : public QPlainTextEdit {
  Q_OBJECT
 public:
  static constexpr int kMaxLength = 4000;
  static constexpr int kMaxLines = 5;

  explicit ComposerField(QWidget* parent = nullptr);

  QString text() const { return toPlainText(); }
  // Replaces the text without counting as the user's edit; the cursor goes
  // to the end.
  void setText(const QString& text);
  int cursorPosition() const { return textCursor().position(); }
  void setMaxLines(int lines);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void sendRequested();
  void pasteRequested();
  // The user changed the text (typing, pasting, deleting).
  void edited();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  // Dropped files are the conversation's to take, never text to insert.
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  void fitHeight();
  void limitLength();

  bool replacing_ = false;
  int maxLines_ = kMaxLines;
};

}  // namespace kivora
