#pragma once
// The shared building blocks pages are laid out from: the card, the label
// chip, the scrolling page frame, the list row, the settings rows and the
// lazily built list.
#include <QAbstractScrollArea>
#include <QColor>
#include <QHash>
#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include "model/ordered_map.h"
#include "ui/design/kivora_tokens.h"

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace kivora {

class KButton;

// A card around a child: the theme's card look, or 16 px corners on the
// card colour in the phone layout.
class Panel : public QWidget {
  Q_OBJECT
 public:
  explicit Panel(QWidget* child, int padding = kPanelMetrics.padding, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// A small label chip; the text is shown as given.
class Tag : public QWidget {
  Q_OBJECT
 public:
  explicit Tag(const QString& text, std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);
  QColor tint() const;
  QColor fill() const;
  QColor ink() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QFont font_() const;
  QString text_;
  std::optional<QColor> color_;
};

// The scrolling page: a header row (title, subtitle, actions) and the body
// views, 16 px apart, centred and at most maxWidth wide.
class PageFrame : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    std::optional<QString> subtitleKey;
    QList<QWidget*> actions;
    QList<QWidget*> extraSections;
    int maxWidth = kPageFrameMetrics.maxWidth;
    bool showTitle = true;
  };
  PageFrame(const QString& titleKey, const QList<QWidget*>& children, Options options, QWidget* parent = nullptr);
  QAbstractScrollArea* scrollArea() const { return scroll_; }

 private:
  QAbstractScrollArea* scroll_;
};

// A centred block: the mascot scene, a title, a body and an optional action.
class EmptyState : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString scene = QStringLiteral("empty-inbox");
    QString mood = QStringLiteral("thinking");
    KButton* action = nullptr;
    bool compact = false;
  };
  EmptyState(const QString& titleKey, const QString& bodyKey, Options options, QWidget* parent = nullptr);
};

// The list row. A row with an action takes the keyboard focus and runs it
// on a click, Enter or Space; assistive technology sees a list item named by
// its title, with its selection.
class KivoraTile : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QWidget* leading = nullptr;
    QWidget* subtitle = nullptr;
    QWidget* trailing = nullptr;
    std::function<void()> onTap;
    bool dense = false;
    bool selected = false;
    int minHeight = 0;
  };
  KivoraTile(QWidget* title, Options options, QWidget* parent = nullptr);
  bool selected() const { return options_.selected; }
  void setSelected(bool s);
  bool tappable() const { return static_cast<bool>(options_.onTap); }
  // Runs the row's action, as a click does.
  void activate();
  // The texts of the title and subtitle labels (empty for other views).
  QString titleText() const;
  QString subtitleText() const;
  bool showsFocus() const { return hasFocus() && keyboardFocus_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  QWidget* title_;
  Options options_;
  bool hovered_ = false;
  bool keyboardFocus_ = false;
};

// An on/off switch: a click, Enter or Space turns it over. Assistive
// technology sees a check box with its state, named by its row.
class KSwitch : public QWidget {
  Q_OBJECT
 public:
  explicit KSwitch(bool value, QWidget* parent = nullptr);
  bool value() const { return value_; }
  void setValue(bool v);
  // Turns it over as the user does, telling `toggled`.
  void flip();
  bool showsFocus() const { return hasFocus() && keyboardFocus_; }
  QSize sizeHint() const override { return kSwitchMetrics.size; }
 signals:
  void toggled(bool value);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  bool value_;
  bool keyboardFocus_ = false;
};

// A settings row with a switch; without `enabled` the switch is disabled.
class ToggleRow : public QWidget {
  Q_OBJECT
 public:
  ToggleRow(const QString& labelKey, bool value, bool enabled, std::function<void(bool)> onChanged,
            std::optional<QString> hintKey = std::nullopt, QWidget* parent = nullptr);
  KSwitch* toggle() const { return switch_; }

 private:
  KSwitch* switch_;
};

// A labelled drop-down row. The value shown is `value` when it is an option,
// else the first option.
class ChoiceRow : public QWidget {
  Q_OBJECT
 public:
  ChoiceRow(const QString& labelKey, const QString& value, const OrderedMap<QString, QString>& options,
            std::function<void(const QString&)> onChanged, bool enabled = true, QWidget* parent = nullptr);
  QComboBox* combo() const { return combo_; }
  QString selectedValue() const;

  // Custom views for the drop-down's items: called with each option's value
  // and translated text; an item whose builder returns nothing shows its
  // text. The closed field always shows the text.
  using ItemBuilder = std::function<QWidget*(const QString& value, const QString& text)>;
  void setItemBuilder(ItemBuilder builder);
  // The custom view of an item, or nothing.
  QWidget* itemView(int index) const;

 private:
  QComboBox* combo_;
};

// A list whose rows are built only when they come near the view: the rows
// in view and one screen's height above and below exist as widgets, the
// rest are only heights. Rows are keyed: handing the list new rows keeps
// the widget of every key that stays and updates it in place, so a rebuild
// of the list keeps its scroll position, hover and focus. A row of a kind
// that scrolls out of reach is kept hidden, and the next row of that kind
// to come near takes its widget, so a scroll frame builds nothing.
struct LazyRow {
  QString key;
  std::function<QWidget*()> build;
  // Brings a built widget of this key up to date; none: the widget is
  // built anew when the row changes.
  std::function<void(QWidget*)> update;
  // The height assumed until the row has been built once.
  int estimate = kLazyRowsMetrics.rowEstimate;
  // Rows of one kind (not empty) take each other's widgets: `update` then
  // makes a widget built for another key of the kind show this row
  // entirely, as `build` would have.
  QString kind = {};
};

class LazyRows : public QAbstractScrollArea {
  Q_OBJECT
 public:
  using RowBuilder = std::function<QWidget*()>;
  // Rows keyed by their place in the list.
  explicit LazyRows(QList<RowBuilder> rows, int padding = 0, QWidget* parent = nullptr);
  explicit LazyRows(int padding = 0, QWidget* parent = nullptr);
  // Replaces the rows: a key that stays keeps its widget (updated, or built
  // anew when the row has no update), a key that goes drops it.
  void setRows(QList<LazyRow> rows);
  // Brings every built row up to date (its update, or built anew when it
  // has none) and keeps the rows: for changes that keep every key, where
  // rows read what they show when built or updated, so the cost follows
  // the rows near the view and not the length of the list.
  void updateBuiltRows();
  // Brings the row of one key up to date when it is built; the rows are
  // placed again only when its height changed.
  void updateRow(const QString& key);
  // Space around the rows: {left, top, right, bottom}.
  void setRowMargins(QMargins margins);
  // Rows that exist as widgets now.
  int builtRows() const;
  int rowCount() const { return int(rows_.size()); }
  // The widget of a key, when it is built.
  QWidget* rowWidget(const QString& key) const;
  // Scrolls until the row of the key is in view, and builds it.
  void ensureRowVisible(const QString& key);
  // The row's rectangle in the content (not the viewport).
  QRect rowRect(const QString& key) const;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* e) override;

 private:
  void layoutRows();
  // Places the rows for a new scroll offset when no height changed: only
  // the rows near the view are visited.
  void scrollRows();
  QWidget* takeWidget(qsizetype index);
  void dropWidget(qsizetype index);
  void discardWidget(QWidget* w);
  QList<LazyRow> rows_;
  // By key for the lookups; by place for the layout pass, which runs on
  // every scroll frame over the whole list.
  QHash<QString, qsizetype> index_;
  QHash<QString, QWidget*> built_;
  QList<QWidget*> widgets_;
  // The measured height of each row, -1 until it has been built once.
  QList<int> heights_;
  QList<int> tops_;
  // The rows in [nearFrom_, nearTo_) may be built; none outside. Valid while
  // `placed_`: the tops follow the heights and the width is the one laid out.
  qsizetype nearFrom_ = 0;
  qsizetype nearTo_ = 0;
  int placedWidth_ = -1;
  int total_ = 0;
  bool placed_ = false;
  // Hidden widgets of rows that went out of reach, by kind.
  QHash<QString, QList<QWidget*>> spare_;
  // While setRows lays out: spare widgets not hidden yet.
  bool deferHiding_ = false;
  QList<QPointer<QWidget>> unhidden_;
  QMargins margins_;
  bool laying_ = false;
};

}  // namespace kivora
