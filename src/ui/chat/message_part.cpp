/*
 * Holds the one fixed list of message parts: a layout walks it to ask each part whether it shows
 * and how tall it is.
 */
#include "ui/chat/message_part.h"

#include "ui/chat/attachment_view.h"
#include "ui/chat/chat_attention_strip.h"
#include "ui/chat/invite_card.h"
#include "ui/chat/library_message.h"
#include "ui/chat/link_embed.h"
#include "ui/chat/thread_chip.h"
#include "ui/polls/poll_card.h"

namespace kivora {

const std::vector<const MessagePart*>& messageParts() {
  // Built on the first call and kept until exit, so the pointers that layouts store in their slots
  // stay valid.
  static const InviteCardPart invite;
  static const LinkEmbedsPart embeds;
  static const LinkPreviewsPart previews;
  static const AttachmentsPart attachments;
  static const PollCardPart poll;
  static const LibraryMessagePart library;
  static const AnnouncementReceiptPart announcement;
  static const ThreadChipPart thread;
  static const std::vector<const MessagePart*> parts = {&poll,   &announcement, &thread,  &invite,
                                                        &embeds, &previews,     &library, &attachments};
  return parts;
}

}  // namespace kivora
