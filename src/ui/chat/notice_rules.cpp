/*
 * Recognises service notices in message Json and works out a notice card's geometry, symbol and
 * picture. The functions keep no state between calls. The symbol height from noticeLayout is the
 * kind of limit noticeTextSplit measures lines against, while isNoticeMessage and
 * noticePictureIndex both rely on the embed found by noticeEmbed.
 */
#include "ui/chat/notice_rules.h"

#include <QTextLayout>
#include <algorithm>

#include "model/records/attachment_sharing_policy.h"
#include "ui/chat/chat_metrics.h"

namespace kivora {

// At 440 wide a third is about 146.7, so the cap gives 144. At 80 wide the box is 80 by 80, and a
// negative width gives an empty one.
NoticeLayout noticeLayout(double width) {
  const ChatNoticeMetrics& m = kChatNoticeMetrics;
  if (width >= m.wideFrom) return {true, QSizeF(std::min(width / 3, m.symbolMaxWidth), m.symbolHeight)};
  return {false, QSizeF(std::max(0.0, width), std::max(0.0, std::min(m.symbolHeight, width)))};
}

int noticeTextSplit(const QString& text, const QFont& font, double lineHeight, double symbolHeight, double width,
                    Qt::LayoutDirection direction) {
  if (text.isEmpty()) return 0;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setTextDirection(direction);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  double y = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(std::max(1.0, width));
    // The line height multiplies the font's natural height; the extra
    // leading stands below the glyphs, as the text documents lay it out.
    const double natural = line.ascent() + line.descent();
    line.setPosition(QPointF(0, y));
    y += natural * lineHeight;
  }
  layout.endLayout();
  // Starts at 1 because the first line stays beside the symbol however tall it is. With a natural
  // height of 16 and a lineHeight of 1.5, the bottoms fall at 16, 40, 64, 88, 112 and 136, so a
  // symbol 112 high takes five lines.
  for (int i = 1; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    const double bottom = line.y() + line.ascent() + line.descent();
    if (bottom <= symbolHeight) continue;
    // The line found by its middle, half its ascent above the baseline.
    const QPointF probe(line.x() + line.naturalTextWidth() / 2, line.y() + line.ascent() / 2);
    const QTextLine hit = layout.lineForTextPosition(line.xToCursor(probe.x()));
    return hit.isValid() ? hit.textStart() : line.textStart();
  }
  return int(text.size());
}

NoticeSymbol noticeSymbol(const QString& kind) {
  auto glyph = [](char32_t code) { return lineIcon(static_cast<KLineGlyph>(code)); };
  if (kind == QLatin1String("update")) return {glyph(59727), NoticeTint::primary};
  if (kind == QLatin1String("alert")) return {glyph(59723), NoticeTint::error};
  if (kind == QLatin1String("finance")) return {glyph(59718), NoticeTint::tertiary};
  if (kind == QLatin1String("game")) return {glyph(59675), NoticeTint::primary};
  return {glyph(59653), NoticeTint::secondary};
}

// The result points into the message's own array, so it must not be used after the message is
// changed or destroyed.
const Json* noticeEmbed(const Json& message) {
  const Json& embeds = field(message, "embeds");
  if (!embeds.is_array()) return nullptr;
  for (const Json& e : embeds)
    if (e.is_object() && stringAt(e, "type") == QLatin1String("system_notice")) return &e;
  return nullptr;
}

// A "system" message with a "group_" event passes both this test and isGroupEvent, so the order in
// which a caller asks matters.
bool isNoticeMessage(const Json& message) {
  return stringAt(message, "type") == QLatin1String("system") || noticeEmbed(message) != nullptr;
}

bool isGroupEvent(const Json& message) {
  return stringAt(field(message, "system_event"), "kind").startsWith(QLatin1String("group_"));
}

std::optional<qsizetype> noticePictureIndex(const Json& message, const QDateTime& now) {
  const Json* embed = noticeEmbed(message);
  if (!embed) return std::nullopt;
  const QString mediaId = stringAt(*embed, "media_id");
  const Json& attachments = field(message, "attachments");
  if (!attachments.is_array()) return std::nullopt;
  for (std::size_t i = 0; i < attachments.size(); ++i) {
    const Json& a = attachments[i];
    if (!a.is_object()) continue;
    const QString id = stringAt(a, "id");
    // Without the empty check, an attachment with an empty id would match an embed whose media_id
    // is empty too.
    if (id.isEmpty() || id != mediaId) continue;
    if (!stringAt(a, "content_type").startsWith(QLatin1String("image/")) || stringAt(a, "url").isEmpty()) continue;
    const QString moderation = stringAt(a, "moderation");
    if (isTrue(a, "hidden") || isTrue(a, "sensitive") || moderation == QLatin1String("restricted") ||
        moderation == QLatin1String("rejected") || attachmentIsExpired(a, now))
      continue;
    // Skipped entries still count, so the index fits the unfiltered array.
    return qsizetype(i);
  }
  return std::nullopt;
}

}  // namespace kivora
