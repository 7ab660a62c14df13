#pragma once
// The invite a message carries (its "invite" object, or the first invite
// link of its text) and the card under the message that shows it: the
// server's name when the service sent it, the code, and a way in through
// the in-app link router, which asks before joining.
#include <QWidget>
#include <optional>

#include "model/json.h"
#include "model/records/message.h"
#include "ui/chat/message_part.h"

namespace kivora {

// {"code", "valid", ...}: the message's "invite" object when it has one
// with a code, else the first invite link of the content as {"code",
// "valid": false}; none when there is neither.
std::optional<Json> messageInvite(const Message& message);

class InviteCard : public QWidget {
  Q_OBJECT
 public:
  InviteCard(Json invite, std::function<void(QString link)> open, QWidget* parent = nullptr);
  const Json& invite() const { return invite_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  Json invite_;
  std::function<void(QString)> open_;
};

class InviteCardPart final : public MessagePart {
 public:
  QString name() const override { return QStringLiteral("invite"); }
  bool applies(const Message& message, const TileContext& context) const override;
  double height(const Message& message, double width, const TileContext& context) const override;
  QWidget* create(const Message& message, const TileContext& context, QWidget* parent) const override;
};

}  // namespace kivora
