#pragma once
// Key state from this program's own input events: a key or side button is
// down from its press to its release while one of our windows has the
// focus, and up as soon as the focus goes (its release would go elsewhere).
#include <QObject>
#include <QSet>

#include "platform/key_state_source.h"

namespace kivora {

class FocusedKeyStateSource final : public QObject, public KeyStateSource {
  Q_OBJECT
 public:
  // Watches the events `eventSource` sees (the application, for all of its
  // windows).
  explicit FocusedKeyStateSource(QObject* eventSource);
  bool isDown(int virtualKey) override;
  bool systemWide() const override { return false; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Qt keys and mouse buttons held now.
  QSet<int> keys_;
  QSet<int> buttons_;
};

// The Qt key of a virtual key code, 0 for the side mouse buttons and
// unknown codes; the Qt mouse button of 5 and 6, else none.
int qtKeyOfVirtualKey(int virtualKey);
int qtButtonOfVirtualKey(int virtualKey);

}  // namespace kivora
