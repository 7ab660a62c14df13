#pragma once
// The parts of a message that other features draw (attachments, link
// previews, the library item, the thread chip, the announcement receipt,
// the poll card, the invite card): each plugs in here as one MessagePart,
// is asked whether it shows for a message and how tall it is at a width,
// and makes its widget only while the message's tile is built. The list is
// written out (message_part.cpp): a part that registered itself from a
// static initialiser would be dropped by the linker.
#include <QString>
#include <vector>

#include "model/records/message.h"

class QWidget;

namespace kivora {

struct TileContext;

class MessagePart {
 public:
  virtual ~MessagePart() = default;
  virtual QString name() const = 0;
  // Whether the part shows under a message whose content is shown.
  virtual bool applies(const Message& message, const TileContext& context) const = 0;
  virtual double height(const Message& message, double width, const TileContext& context) const = 0;
  // The part's view, owned by `parent` (the history's viewport or a tile).
  virtual QWidget* create(const Message& message, const TileContext& context, QWidget* parent) const = 0;
  // What the part's view shows of `message`: a row built again hands the
  // live view to the next row while this stays the same. Empty (the
  // default): the view is made again with its row.
  virtual QString keepKey(const Message& message, const TileContext& context) const {
    Q_UNUSED(message);
    Q_UNUSED(context);
    return QString();
  }
};

// In the order the parts stand under a message's text.
const std::vector<const MessagePart*>& messageParts();

}  // namespace kivora
