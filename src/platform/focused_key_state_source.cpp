#include "platform/focused_key_state_source.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "model/virtual_key.h"

namespace kivora {

int qtKeyOfVirtualKey(int vk) {
  if (vk >= 112 && vk <= 135) return Qt::Key_F1 + (vk - 112);
  if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
  if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
  if (vk == 32) return Qt::Key_Space;
  if (vk == 20) return Qt::Key_CapsLock;
  return 0;
}

int qtButtonOfVirtualKey(int vk) {
  if (vk == 5) return Qt::BackButton;
  if (vk == 6) return Qt::ForwardButton;
  return 0;
}

FocusedKeyStateSource::FocusedKeyStateSource(QObject* eventSource) : QObject(eventSource) {
  if (eventSource) eventSource->installEventFilter(this);
}

bool FocusedKeyStateSource::isDown(int virtualKey) {
  if (const int button = qtButtonOfVirtualKey(virtualKey)) return buttons_.contains(button);
  const int key = qtKeyOfVirtualKey(virtualKey);
  return key != 0 && keys_.contains(key);
}

bool FocusedKeyStateSource::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->isAutoRepeat()) break;
      if (event->type() == QEvent::KeyPress)
        keys_.insert(key->key());
      else
        keys_.remove(key->key());
      break;
    }
    case QEvent::MouseButtonPress:
      buttons_.insert(static_cast<QMouseEvent*>(event)->button());
      break;
    case QEvent::MouseButtonRelease:
      buttons_.remove(static_cast<QMouseEvent*>(event)->button());
      break;
    case QEvent::ApplicationDeactivate:
    case QEvent::WindowDeactivate:
      keys_.clear();
      buttons_.clear();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace kivora
