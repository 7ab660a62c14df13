/*
 * Finds the invite in a message, works out the height of its card from the invite's JSON and the
 * width alone, and has the card made by the callback in the tile context.
 */
#include "ui/chat/invite_card.h"

#include <algorithm>

#include "model/links/invite_links.h"
#include "model/links/site_hosts.h"
#include "ui/chat/message_tile_layout.h"

namespace kivora {

namespace {

constexpr double kInviteCardMaxWidth = 420;
// Padding, the server's tile, the gap and the join button.
constexpr double kInviteCardBaseHeight = 12 + 44 + 8 + 40 + 12;

bool inviteHasBanner(const Json& invite) { return !stringAt(field(invite, "guild"), "banner_url").isEmpty(); }

}  // namespace

std::optional<Json> messageInvite(const Message& message) {
  return messageInvite(message.json(), SiteHosts::production().primary);
}

double inviteCardHeight(const Json& invite, double width) {
  // The 24 is the padding of 12 on both sides. At width 500 a banner is 420 - 24 = 396 wide and
  // 222.75 high, so the card takes 116 + 222.75 + 8 = 346.75.
  const double inner = std::min(width, kInviteCardMaxWidth) - 24;
  return kInviteCardBaseHeight + (inviteHasBanner(invite) ? inner * 9 / 16 + 8 : 0);
}

bool InviteCardPart::applies(const Message& message, const TileContext& context) const {
  return context.inviteCard && messageInvite(message).has_value();
}

double InviteCardPart::height(const Message& message, double width, const TileContext&) const {
  return inviteCardHeight(messageInvite(message).value_or(Json::object()), width);
}

QWidget* InviteCardPart::create(const Message& message, const TileContext& context, QWidget* parent) const {
  const Json invite = messageInvite(message).value_or(Json::object());
  // The card gets the same banner answer that the height was made from.
  QWidget* card = context.inviteCard ? context.inviteCard(invite, inviteHasBanner(invite), parent) : nullptr;
  if (card) card->setMaximumWidth(int(kInviteCardMaxWidth));
  return card;
}

}  // namespace kivora
