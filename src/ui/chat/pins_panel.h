#pragma once
// The pinned messages of the open channel: an anchored panel below the
// control that opened it on desktop (420 wide, 60 % of the window high,
// compact tiles), a 610 by 530 dialog in narrow windows (full tiles). The
// list loads once per opening; a failure offers "retry".
#include <QList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "model/records/message.h"
#include "ui/chat/chat_deps.h"

class QWidget;

namespace kivora {

// The pins reply as messages: a list of message objects; anything else
// reads as no pins.
QList<Message> pinnedMessages(const Json& reply);

// The column the panel and the dialog show; `close` closes them.
QWidget* pinsColumn(ChatDeps deps, bool compact, std::function<void()> close, QWidget* parent = nullptr);

// Holds its own copy of `deps`: the control that opened it may go while the
// panel is open (a header built again on a channel switch or a language
// change).
QCoro::Task<void> showPins(QWidget* context, ChatDeps deps);

// The channel header's "pinned" button: opens the panel below itself; shown
// while a channel is open.
class PinsButton : public QWidget {
  Q_OBJECT
 public:
  PinsButton(ChatDeps deps, QWidget* parent = nullptr);
  QWidget* button() const { return button_; }

 private:
  ChatDeps deps_;
  QWidget* button_;
};

}  // namespace kivora
