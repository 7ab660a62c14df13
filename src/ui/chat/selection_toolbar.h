#pragma once
// The text-selection toolbar of the phone layout: a row of text buttons
// floating just above the selected text, with the usual copy and select-all
// items and, first where the pressed message allows it, a way to that
// message's actions. The desktop layout has no such toolbar: the rows'
// own menus serve there.
#include <QFrame>
#include <QString>
#include <functional>
#include <vector>

class QHBoxLayout;

namespace kivora {

class KButton;

class SelectionToolbar : public QFrame {
  Q_OBJECT
 public:
  struct Item {
    // The text key of the label; also names the button ("selection-<key>").
    QString key;
    std::function<void()> run;
  };

  explicit SelectionToolbar(QWidget* parent);

  // Shows the items centred over `anchor` (the selection's top, in the
  // parent's coordinates), below it when there is no room above, and kept
  // inside the parent.
  void showAt(QPoint anchor, int anchorBottom, std::vector<Item> items);
  // The keys of the items shown, in order.
  QStringList keys() const;
  KButton* button(const QString& key) const;

 private:
  QHBoxLayout* row_;
  std::vector<KButton*> buttons_;
};

}  // namespace kivora
