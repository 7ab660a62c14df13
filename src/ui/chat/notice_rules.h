#pragma once
// Service notices inside a conversation: where the symbol stands and how
// much of the text flows beside it, and which attachment is the notice's
// picture.
#include <QDateTime>
#include <QFont>
#include <QSizeF>
#include <QString>
#include <optional>

#include "model/json.h"
#include "ui/kit/k_icon_data.h"

namespace kivora {

struct NoticeLayout {
  bool wide = false;
  QSizeF symbol;
};

// The symbol box of a card `width` wide: beside the text from 440 pixels
// (a third of the width, at most 144, 112 high), above it below that (the
// full width, 112 high or less).
NoticeLayout noticeLayout(double width);

// How many characters of `text` go beside a symbol `symbolHeight` high when
// the text is laid out `width` wide in `font` with `lineHeight`: up to the
// start of the first line after the first whose bottom falls below the
// symbol; all of it when every line fits.
int noticeTextSplit(const QString& text, const QFont& font, double lineHeight, double symbolHeight, double width,
                    Qt::LayoutDirection direction = Qt::LeftToRight);

// The glyph and colour role of a notice kind.
enum class NoticeTint { primary, error, tertiary, secondary };
struct NoticeSymbol {
  KIconData icon;
  NoticeTint tint;
};
NoticeSymbol noticeSymbol(const QString& kind);

// A message shown as a notice: "type" "system", or an embed of type
// "system_notice" (the first one is the notice's).
bool isNoticeMessage(const Json& message);
const Json* noticeEmbed(const Json& message);
// A system event of a group conversation ("group_" kinds): one centred line.
bool isGroupEvent(const Json& message);

// The index in "attachments" of the notice's picture: the attachment whose
// non-empty "id" is the notice embed's "media_id", an image with an
// address, not hidden, sensitive, restricted, rejected or expired.
std::optional<qsizetype> noticePictureIndex(const Json& message, const QDateTime& now);

}  // namespace kivora
