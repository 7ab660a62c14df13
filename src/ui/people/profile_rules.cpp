/*
 * Turns a stored user record and a draft of profile edits into decisions and values, without
 * keeping state between calls. A draft starts as a copy of the stored fields, is compared with the
 * record to detect changes, is checked for validity, and becomes the JSON body of a save.
 * Comparison and body share the same stored-value helpers, so both agree on what counts as
 * changed. The remaining functions choose how a profile opens, parse colours and dates, cut text
 * by visible characters and interpret the reply to an upload.
 */
#include "ui/people/profile_rules.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kivora {

namespace {

const QRegularExpression& profileHexColour() {
  static const QRegularExpression re(QStringLiteral("^#[0-9a-fA-F]{6}$"));
  return re;
}

QString profileStored(const User& user, const char* key) { return stringAt(user.json(), key); }

// A missing style reads as "standard", so an untouched draft of such a user is neither unsaved nor
// sends a style.
QString profileStoredStyle(const User& user) {
  const QString style = profileStored(user, "name_style");
  return style.isEmpty() ? QStringLiteral("standard") : style;
}

}  // namespace

// A narrow window ignores the other three flags. On a wide one, one's own full profile still goes
// to the full profile dialog when a member record came along.
ProfileOpening profileOpening(bool wide, bool full, bool self, bool member) {
  if (wide) {
    if (!full) return ProfileOpening::popover;
    if (!self || member) return ProfileOpening::fullProfile;
    return ProfileOpening::pageDialog;
  }
  return ProfileOpening::pageLayer;
}

std::optional<QColor> accentColour(const QString& text) {
  QString hex = text;
  const qsizetype hash = hex.indexOf(QLatin1Char('#'));
  if (hash >= 0) hex.remove(hash, 1);
  if (hex.isEmpty()) return std::nullopt;
  bool ok = false;
  // Longer texts keep their low 24 bits, as the service's eight-digit
  // colours do.
  const qulonglong value = hex.right(16).toULongLong(&ok, 16);
  if (!ok) return std::nullopt;
  return QColor::fromRgb(int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff));
}

// Adds up the UTF-16 units, so "ab" gives 97 + 98 = 195 and an empty text 0. The sum is not
// reduced to any range here.
int decorationColourIndex(const QString& text) {
  int sum = 0;
  for (const QChar c : text) sum += c.unicode();
  return sum;
}

QString decorationReference(const User& user) {
  const Json& decorations = field(user.json(), "decorations");
  const Json& frame = field(decorations, "frame");
  // A non-null frame wins even if its text is empty; the effect is read only when the frame is
  // null.
  if (!frame.is_null()) return string(frame);
  return stringAt(decorations, "effect");
}

std::optional<QDate> profileJoinDate(const User& user) {
  const QString text = profileStored(user, "created_at");
  if (text.isEmpty()) return std::nullopt;
  QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!at.isValid()) at = QDateTime::fromString(text, Qt::ISODate);
  if (!at.isValid()) return std::nullopt;
  // The date is taken in the timestamp's own offset, without conversion to local time, so 23:30Z
  // on 1 March stays 1 March.
  return at.date();
}

QString profileUrl(const QString& siteBase, const QString& username) {
  QString base = siteBase;
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  // Encoding the name keeps a slash or a space in it from altering the path: "a b" becomes
  // "a%20b".
  return base + QStringLiteral("/u/") + QString::fromLatin1(QUrl::toPercentEncoding(username));
}

namespace {

// The ends of the text's grapheme clusters, as ICU's character iterator
// finds them (extended clusters of the Unicode version ICU carries).
template <typename Visit>
void graphemeEnds(const QString& text, Visit visit) {
  if (text.isEmpty()) return;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) {
    // Without an iterator each UTF-16 unit counts as one character, so limits still work, though a
    // surrogate pair counts twice.
    for (qsizetype i = 1; i <= text.size(); ++i)
      if (!visit(i)) return;
    return;
  }
  // This aliases the text's buffer instead of copying it, so the text must stay unchanged while
  // the iterator runs.
  const icu::UnicodeString u(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
  it->setText(u);
  it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next())
    if (!visit(qsizetype(end))) return;
}

}  // namespace

int graphemeCount(const QString& text) {
  int count = 0;
  graphemeEnds(text, [&](qsizetype) {
    ++count;
    return true;
  });
  return count;
}

QString graphemePrefix(const QString& text, int limit) {
  if (limit <= 0) return {};
  int count = 0;
  // Stays at the full length when the text has fewer clusters than the limit. For "a👍b" and limit
  // 2 the ends are 1, 3 and 4, so the cut falls at 3 and the emoji stays whole.
  qsizetype at = text.size();
  graphemeEnds(text, [&](qsizetype end) {
    ++count;
    if (count < limit) return true;
    at = end;
    return false;
  });
  return text.left(at);
}

ProfileDraft ProfileDraft::of(const User& user) {
  ProfileDraft d;
  d.name = user.name();
  d.bio = profileStored(user, "bio");
  d.pronouns = profileStored(user, "pronouns");
  d.accent = profileStored(user, "accent_color");
  d.nameStyle = profileStoredStyle(user);
  return d;
}

bool profileUnsaved(const ProfileDraft& d, const User& stored) {
  return d.name != stored.name() || d.bio != profileStored(stored, "bio") ||
         d.pronouns != profileStored(stored, "pronouns") || d.accent != profileStored(stored, "accent_color") ||
         d.nameStyle != profileStoredStyle(stored);
}

bool profileValid(const ProfileDraft& d, const User& stored) {
  if (d.name.trimmed().isEmpty()) return false;
  // An empty accent passes only if none is stored; clearing a stored one fails the pattern below.
  if (d.accent.isEmpty() && profileStored(stored, "accent_color").isEmpty()) return true;
  return profileHexColour().match(d.accent).hasMatch();
}

namespace {

Json profileBody(const QString& name, const ProfileDraft& d, const User& stored) {
  Json body = Json::object();
  body["display_name"] = name.toStdString();
  body["bio"] = d.bio.toStdString();
  body["pronouns"] = d.pronouns.toStdString();
  if (d.nameStyle != profileStoredStyle(stored)) body["name_style"] = d.nameStyle.toStdString();
  // An empty accent is left out of the body, so saving never asks for a stored colour to be
  // removed.
  if (!d.accent.isEmpty() && d.accent != profileStored(stored, "accent_color"))
    body["accent_color"] = d.accent.toStdString();
  return body;
}

}  // namespace

Json profileSaveBody(const ProfileDraft& d, const User& stored) { return profileBody(d.name.trimmed(), d, stored); }

Json profileInlineSaveBody(const ProfileDraft& d, const User& stored) { return profileBody(d.name, d, stored); }

// Unlike profileValid, this accepts an empty accent even when a colour is stored.
bool inlineColourAccepted(const QString& accent) { return accent.isEmpty() || profileHexColour().match(accent).hasMatch(); }

UploadNotice uploadNotice(const Json& reply, const QString& language) {
  const QString moderation = stringAt(reply, "moderation");
  UploadNotice n;
  if (moderation == QLatin1String("approved")) {
    n.key = QStringLiteral("saved");
  } else if (moderation == QLatin1String("rejected")) {
    n.key = QStringLiteral("profileImageRejected");
    const Json& reason = field(reply, "reason");
    if (reason.is_object()) {
      n.reason = stringAt(reason, language.toStdString());
      if (n.reason.isEmpty()) n.reason = stringAt(reason, "en");
    } else {
      n.reason = string(reason);
    }
  } else {
    // Any other answer, including a missing one, is treated as still under review.
    n.key = QStringLiteral("profileImageReview");
  }
  return n;
}

}  // namespace kivora
