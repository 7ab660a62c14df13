#pragma once
// What an attachment of a message may show and how: the notes that stand in
// for a file that is gone, hidden or under review, the blur of sensitive
// pictures by the viewer's filter, the kind it is drawn as, and the name a
// saved copy is offered under. Pure, so each rule is a table test.
#include <QDateTime>
#include <QSizeF>
#include <QString>
#include <vector>

#include "model/json.h"
#include "model/sensitive_filter.h"

namespace kivora {

// The first rule that applies decides.
enum class AttachmentForm {
  expired,       // one line: "fileExpired" · the file name
  hiddenSafety,  // a small panel: "fileHiddenSafety"
  review,        // a small panel for the uploader: "videoReview" or "attachmentReview"
  none,          // nothing drawn, no space taken
  image,
  audio,
  video,
  file,
};

AttachmentForm attachmentForm(const Json& attachment, bool own, const QDateTime& now);
// The kind alone, for an attachment that is shown.
AttachmentForm attachmentKind(const Json& attachment);
// "videoReview" for a video under review, else "attachmentReview".
QString attachmentReviewKey(const Json& attachment);

// The uploader counts as a friend when it is the viewer, or when a
// relationship of type "friend" names them.
bool uploaderIsFriend(bool own, const QString& authorId, const std::vector<Json>& relationships);
// A relationship of type "blocked" names the user.
bool userIsBlocked(const QString& userId, const std::vector<Json>& relationships);
// A "sensitive" attachment under "blur_all", or under "blur_strangers" from
// someone who is not a friend. Any other filter shows it clear.
bool attachmentBlurred(const Json& attachment, const QString& filter, bool friend_);

// The name a saved copy is suggested under and the file chip shows: the last
// path segment of the service's name, without separators, control or
// direction-changing characters; "attachment" when nothing is left, or for
// "." and "..". A name from the service never steers where a file goes.
QString attachmentFileName(const Json& attachment);
QString safeAttachmentName(const QString& name);

// The frame an attachment takes at `width` inside a message.
struct AttachmentMetrics {
  double imageMaxWidth = 470;
  double imageMaxHeight = 245;
  double imageRadius = 8;
  double dialogMaxWidth = 950;
  double dialogMaxHeight = 650;
  double videoMaxWidth = 470;
  double lineHeight = 20;
  double noteHeight = 40;
  double chipHeight = 52;
  double chipMaxWidth = 420;
  double audioHeight = 48;
  double audioMaxWidth = 340;
  double gap = 6;
};
inline constexpr AttachmentMetrics kAttachmentMetrics;

// The picture's frame: the declared "width" and "height" fitted inside the
// bounds and the room (never enlarged); the whole bounds when they are not
// declared.
QSizeF attachmentImageSize(const Json& attachment, double room);
// The height `form` takes at `width`; 0 for none.
double attachmentHeight(const Json& attachment, AttachmentForm form, double width);

}  // namespace kivora
