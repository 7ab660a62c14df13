#include "ui/chat/message_part.h"

#include "ui/chat/invite_card.h"

namespace kivora {

const std::vector<const MessagePart*>& messageParts() {
  static const InviteCardPart invite;
  // Attachments, link previews, the library item, the thread chip, the
  // announcement receipt and the poll card join this list with the
  // features that draw them.
  static const std::vector<const MessagePart*> parts = {&invite};
  return parts;
}

}  // namespace kivora
