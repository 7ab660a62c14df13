#pragma once
// The invite a message carries (its "invite" object, or the first invite
// link of its text on the product site) and the part under the message
// that shows it as an invite card.
#include <QWidget>
#include <optional>

#include "model/json.h"
#include "model/records/message.h"
#include "ui/chat/message_part.h"

namespace kivora {

std::optional<Json> messageInvite(const Message& message);

class InviteCardPart final : public MessagePart {
 public:
  QString name() const override { return QStringLiteral("invite"); }
  bool applies(const Message& message, const TileContext& context) const override;
  double height(const Message& message, double width, const TileContext& context) const override;
  QWidget* create(const Message& message, const TileContext& context, QWidget* parent) const override;
};

// The part's height at `width`: the card's tile and button, and the banner
// when the invite already names one.
double inviteCardHeight(const Json& invite, double width);

}  // namespace kivora
