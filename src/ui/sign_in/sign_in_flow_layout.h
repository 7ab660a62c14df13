#pragma once
// A layout that places its items left to right and starts a new line when
// the next one would not fit, so a row of links never widens the form.
#include <QLayout>
#include <QList>

namespace kivora {

class SignInFlowLayout : public QLayout {
 public:
  explicit SignInFlowLayout(QWidget* parent = nullptr, int hSpacing = 12, int vSpacing = 4);
  ~SignInFlowLayout() override;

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
  // Lays the items out in `rect` (or only measures); the height used.
  int arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  int hSpacing_;
  int vSpacing_;
};

}  // namespace kivora
