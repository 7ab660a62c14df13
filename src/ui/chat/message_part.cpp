#include "ui/chat/message_part.h"

#include "ui/chat/attachment_view.h"
#include "ui/chat/invite_card.h"
#include "ui/chat/link_embed.h"
#include "ui/polls/poll_card.h"

namespace kivora {

const std::vector<const MessagePart*>& messageParts() {
  static const InviteCardPart invite;
  static const LinkEmbedsPart embeds;
  static const LinkPreviewsPart previews;
  static const AttachmentsPart attachments;
  static const PollCardPart poll;
  // The library item, the thread chip and the announcement receipt join
  // this list with the features that draw them.
  static const std::vector<const MessagePart*> parts = {&invite, &embeds, &previews, &attachments, &poll};
  return parts;
}

}  // namespace kivora
