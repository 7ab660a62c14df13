#pragma once
// A layout that places its items left to right and wraps them into rows,
// `spacing` apart in both directions; its height follows its width.
#include <QLayout>
#include <QList>

namespace kivora {

class KWrapLayout : public QLayout {
 public:
  explicit KWrapLayout(int spacing, QWidget* parent = nullptr);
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
  int gap_;
};

}  // namespace kivora
