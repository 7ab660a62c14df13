/*
 * Decides how a message attachment appears: its form, its blur, its file name and its size.
 * attachmentForm settles expiry, hiding and moderation first and only then asks attachmentKind,
 * which goes by content type and URL. attachmentHeight turns the form into a height from the
 * metrics and the JSON alone, without the media being loaded. Nothing here keeps state between
 * calls.
 */
#include "ui/chat/attachment_rules.h"

#include <algorithm>
#include <cmath>

#include "model/records/attachment_sharing_policy.h"

namespace kivora {

namespace {

// Invisible Unicode direction controls. Left in a name, they could make it display in another
// order than its characters really have.
bool directionMark(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

AttachmentForm attachmentKind(const Json& attachment) {
  const QString type = stringAt(attachment, "content_type");
  const QString url = stringAt(attachment, "url");
  // An "asset:" URL makes an image whatever the content type says, so this test comes first. Video
  // needs a URL and otherwise falls through to file; audio does not.
  if (type.startsWith(QLatin1String("image/")) || url.startsWith(QLatin1String("asset:"))) return AttachmentForm::image;
  if (type.startsWith(QLatin1String("audio/"))) return AttachmentForm::audio;
  if (!url.isEmpty() && type.startsWith(QLatin1String("video/"))) return AttachmentForm::video;
  return AttachmentForm::file;
}

// The order decides: expiry wins over hiding, and hiding over moderation. A restricted attachment
// shows a review note to its uploader and nothing to others, a rejected one shows nothing even to
// the uploader, and any other moderation value shows normally.
AttachmentForm attachmentForm(const Json& attachment, bool own, const QDateTime& now) {
  if (attachmentIsExpired(attachment, now)) return AttachmentForm::expired;
  if (isTrue(attachment, "hidden")) return AttachmentForm::hiddenSafety;
  const QString moderation = stringAt(attachment, "moderation");
  if (moderation == QLatin1String("restricted")) return own ? AttachmentForm::review : AttachmentForm::none;
  if (moderation == QLatin1String("rejected")) return AttachmentForm::none;
  return attachmentKind(attachment);
}

QString attachmentReviewKey(const Json& attachment) {
  return stringAt(attachment, "content_type").startsWith(QLatin1String("video/")) ? QStringLiteral("videoReview")
                                                                                  : QStringLiteral("attachmentReview");
}

bool uploaderIsFriend(bool own, const QString& authorId, const std::vector<Json>& relationships) {
  if (own) return true;
  // An empty id would otherwise equal the empty id of a relationship entry.
  if (authorId.isEmpty()) return false;
  return std::any_of(relationships.begin(), relationships.end(), [&](const Json& r) {
    return stringAt(r, "type") == QLatin1String("friend") && stringAt(field(r, "user"), "id") == authorId;
  });
}

bool userIsBlocked(const QString& userId, const std::vector<Json>& relationships) {
  if (userId.isEmpty()) return false;
  return std::any_of(relationships.begin(), relationships.end(), [&](const Json& r) {
    return stringAt(r, "type") == QLatin1String("blocked") && stringAt(field(r, "user"), "id") == userId;
  });
}

// "blur_all" blurs for friends too, and a filter value not named here blurs nothing.
bool attachmentBlurred(const Json& attachment, const QString& filter, bool friend_) {
  if (!isTrue(attachment, "sensitive")) return false;
  if (filter == QLatin1String("blur_all")) return true;
  return filter == QLatin1String("blur_strangers") && !friend_;
}

QString safeAttachmentName(const QString& name) {
  qsizetype cut = -1;
  for (qsizetype i = 0; i < name.size(); ++i)
    if (name[i] == QLatin1Char('/') || name[i] == QLatin1Char('\\')) cut = i;
  // With no separator, cut is -1 and the whole name is kept. "docs/" leaves an empty string, which
  // becomes "attachment" below.
  const QString last = name.mid(cut + 1);
  QString out;
  out.reserve(last.size());
  // Goes by code points, not UTF-16 units, so that characters such as emoji stay whole.
  for (const char32_t c : last.toUcs4()) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || directionMark(c) || c == 0x2028 || c == 0x2029) continue;
    out += QString::fromUcs4(&c, 1);
  }
  // Trimmed after the filtering, because a removed mark can leave a space at either end.
  out = out.trimmed();
  if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String("..")) return QStringLiteral("attachment");
  return out;
}

QString attachmentFileName(const Json& attachment) { return safeAttachmentName(stringAt(attachment, "filename")); }

QSizeF attachmentImageSize(const Json& attachment, double room) {
  const AttachmentMetrics& m = kAttachmentMetrics;
  // At least 1, even when the room is zero or negative.
  const double maxW = std::max(1.0, std::min(m.imageMaxWidth, room));
  const double maxH = m.imageMaxHeight;
  const Json& w = field(attachment, "width");
  const Json& h = field(attachment, "height");
  if (!w.is_number() || !h.is_number()) return QSizeF(maxW, maxH);
  const double iw = w.get<double>();
  const double ih = h.get<double>();
  // The negated comparisons also catch NaN, which a plain `iw < 1` would let through.
  if (!(iw >= 1) || !(ih >= 1) || iw > 1e6 || ih > 1e6) return QSizeF(maxW, maxH);
  // The 1.0 keeps small pictures from being enlarged. If the limits were 400 by 300, a 1600 by 600
  // picture would scale by 0.25 to 400 by 150.
  const double scale = std::min({1.0, maxW / iw, maxH / ih});
  return QSizeF(std::max(1.0, std::round(iw * scale)), std::max(1.0, std::round(ih * scale)));
}

// `width` matters only for images and videos; the other forms have fixed heights.
double attachmentHeight(const Json& attachment, AttachmentForm form, double width) {
  const AttachmentMetrics& m = kAttachmentMetrics;
  switch (form) {
    case AttachmentForm::none:
      return 0;
    case AttachmentForm::expired:
      return m.lineHeight;
    case AttachmentForm::hiddenSafety:
    case AttachmentForm::review:
      return m.noteHeight;
    case AttachmentForm::image:
      return attachmentImageSize(attachment, width).height();
    case AttachmentForm::audio:
      return m.audioHeight;
    case AttachmentForm::video:
      // Videos get a 16:9 box whatever their real shape: 320 px wide gives 180 px high.
      return std::round(std::min(m.videoMaxWidth, std::max(1.0, width)) * 9 / 16);
    case AttachmentForm::file:
      return m.chipHeight;
  }
  return 0;
}

}  // namespace kivora
