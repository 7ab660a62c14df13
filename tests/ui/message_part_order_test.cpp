// The parts under a message's text stand in one order: the poll, the
// announcement receipt, the thread chip, the invite, the embeds, the link
// previews, the library item, the attachments.
#include <gtest/gtest.h>

#include <QStringList>

#include "ui/chat/message_part.h"

namespace kivora::test {
namespace {

TEST(MessagePartOrder, PartsStandInTheirOrderUnderTheText) {
  QStringList names;
  for (const MessagePart* p : messageParts()) names << p->name();
  const QStringList expected{QStringLiteral("poll"),    QStringLiteral("announcement"), QStringLiteral("thread"),
                             QStringLiteral("invite"),  QStringLiteral("embeds"),       QStringLiteral("link-previews"),
                             QStringLiteral("library"), QStringLiteral("attachments")};
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace kivora::test
