#pragma once
// Text selection across the painted message rows of a history: a drag from
// one row's text to another's selects everything between, and copying
// joins the rows' selected texts with line breaks. Rows are told apart by
// their index in the history; the selection follows them when rows are
// added or removed.
#include <QPointF>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kivora {

// What the selection reads of the rows.
class SelectableRows {
 public:
  virtual ~SelectableRows() = default;
  virtual bool selectable(int row) const = 0;
  virtual int textLength(int row) const = 0;
  // The selected part [from, to) of a row's text.
  virtual QString textOf(int row, int from, int to) const = 0;
};

class ConversationSelection {
 public:
  struct Point {
    int row = -1;
    int position = 0;
    bool operator==(const Point&) const = default;
    bool operator<(const Point& o) const { return row < o.row || (row == o.row && position < o.position); }
  };

  explicit ConversationSelection(const SelectableRows& rows) : rows_(rows) {}

  void begin(Point at);
  void extend(Point to);
  void clear();
  bool empty() const;
  // The first and last rows touched.
  std::pair<int, int> rows() const;
  // The selected characters of one row; [0, 0) when none.
  std::pair<int, int> rangeOf(int row) const;
  // The selected texts of the touched rows joined by line breaks.
  QString text() const;
  // The rows were renumbered: oldIndexOf[i] is row i's previous number.
  void renumber(const std::vector<int>& oldIndexOf);
  // `count` rows came before row `at`, or the `count` rows from `at` went:
  // the ends of a selection move with their rows, or it ends with them.
  void rowsInserted(int at, int count);
  void rowsRemoved(int at, int count);

 private:
  const SelectableRows& rows_;
  std::optional<Point> anchor_;
  std::optional<Point> focus_;
};

}  // namespace kivora
