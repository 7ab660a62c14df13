#pragma once
// A layout that places its items left to right and starts a new row when the
// next one would not fit, so a row of links or tags never widens what holds
// it; its height follows its width.
#include <QLayout>
#include <QList>

namespace kivora {

// Rows start at the left, or sit centred or at the right when the layout's
// alignment says AlignHCenter or AlignRight.
class KWrapLayout : public QLayout {
 public:
  // `spacing` apart in both directions.
  explicit KWrapLayout(int spacing, QWidget* parent = nullptr);
  // `columnGap` between the items of a row, `rowGap` between rows.
  KWrapLayout(int columnGap, int rowGap, QWidget* parent);
  ~KWrapLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  int arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  int columnGap_;
  int rowGap_;
};

}  // namespace kivora
