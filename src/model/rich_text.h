#pragma once
// Cuts a message's content into flat runs (code, spoilers, mentions, channel
// references, custom emoji, bold, italic, links) so that compact views can
// style each run without a full markdown renderer. Nothing nests.
#include <QList>
#include <QString>
#include <optional>

namespace kivora {

struct RichToken {
  // "text", "codeblock", "code", "spoiler", "mention", "channel", "emoji",
  // "bold", "italic" or "link".
  QString kind;
  // The inner text for code, spoilers, bold and italic; the whole marker for
  // mentions, channels and emoji; the whole address for links.
  QString text;
  // The bare reference of a mention or channel, ":name:id" of an emoji.
  std::optional<QString> value;

  bool operator==(const RichToken&) const = default;
};

// The runs in text order; their raw spans laid end to end give back the input.
QList<RichToken> parseRichText(const QString& text);

}  // namespace kivora
