#pragma once
// A row of choices of which one is selected: the server settings' tab
// chips, the create page's template chips and the role editor's colour
// swatches. The row is one Tab stop (the selected choice holds it); the
// arrow keys, Home and End move the selection, Space, Enter or a click
// choose. Assistive technology sees a tab list of tabs, or a group of radio
// buttons, each named by its label and marked when selected.
#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace kivora {

class GuildChoiceGroup;

class GuildChoiceItem : public QAbstractButton {
  Q_OBJECT
 public:
  GuildChoiceItem(GuildChoiceGroup* group, QString key, QString label, std::optional<QColor> swatch);
  const QString& key() const { return key_; }
  const QString& label() const { return label_; }
  bool selected() const { return isChecked(); }
  bool swatch() const { return swatch_.has_value(); }
  bool tab() const;
  bool showsFocus() const { return hasFocus() && keyboardFocus_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  GuildChoiceGroup* group_;
  QString key_;
  QString label_;
  std::optional<QColor> swatch_;
  bool keyboardFocus_ = false;
};

class GuildChoiceGroup : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { tabs, chips, swatches };
  struct Choice {
    QString key;
    QString label;
    std::optional<QColor> swatch = std::nullopt;
  };
  explicit GuildChoiceGroup(Kind kind, QWidget* parent = nullptr);

  // Keeps the items whose key and label stay; `selected` may name none of
  // them (no item is selected then, and the first one holds the Tab stop).
  void setChoices(const QList<Choice>& choices, const QString& selected);
  void setSelected(const QString& key);
  Kind kind() const { return kind_; }
  QString selected() const;
  QStringList keys() const;
  GuildChoiceItem* item(const QString& key) const;
  const QList<GuildChoiceItem*>& items() const { return items_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // The item's keyboard step: -1, +1, or to an end.
  void step(GuildChoiceItem* from, int delta, bool toEnd);
  void choose(GuildChoiceItem* item);

 signals:
  void chosen(const QString& key);

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void place(int width);
  void updateTabStop();
  int rowsHeight(int width, bool apply);

  Kind kind_;
  QList<GuildChoiceItem*> items_;
};

}  // namespace kivora
