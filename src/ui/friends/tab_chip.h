#pragma once
// A tab chip of the friends screens and the inbox: a checkable pill labelled
// with the text of its key, filled while it is the current tab, with an
// optional count badge. Assistive technology sees a checkable button.
#include <QPushButton>
#include <functional>

namespace kivora {

class TabChip : public QPushButton {
  Q_OBJECT
 public:
  TabChip(QString key, QString text, bool current, qint64 badge, std::function<void()> onPressed,
          QWidget* parent = nullptr);
  const QString& key() const { return key_; }
  // The count shown in its badge; 0 for none.
  qint64 badge() const { return badge_; }

 private:
  QString key_;
  qint64 badge_;
};

}  // namespace kivora
