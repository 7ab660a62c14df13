#include "ui/chat/message_part.h"

#include "ui/chat/attachment_view.h"
#include "ui/chat/invite_card.h"
#include "ui/chat/link_embed.h"

namespace kivora {

const std::vector<const MessagePart*>& messageParts() {
  static const InviteCardPart invite;
  static const LinkEmbedsPart embeds;
  static const LinkPreviewsPart previews;
  static const AttachmentsPart attachments;
  // The library item, the thread chip, the announcement receipt and the
  // poll card join this list with the features that draw them.
  static const std::vector<const MessagePart*> parts = {&invite, &embeds, &previews, &attachments};
  return parts;
}

}  // namespace kivora
