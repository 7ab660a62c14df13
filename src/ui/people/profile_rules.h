#pragma once
// The pure rules of the profile screens: where a profile opens, the colours
// read from a profile, the editor's texts against the stored record (what
// is unsaved, what is valid, what a save sends) and the counting of
// user-perceived characters the editor's limits use.
#include <QColor>
#include <QString>
#include <optional>

#include "model/json.h"
#include "model/records/user.h"

namespace kivora {

// How showProfile opens a profile.
enum class ProfileOpening {
  popover,      // the profile card beside what was clicked
  fullProfile,  // the full profile dialog
  pageDialog,   // the profile page in a 480-wide dialog
  pageLayer,    // the profile page over the whole window (narrow windows)
};
// `wide`: the window is at least 900 logical pixels wide.
ProfileOpening profileOpening(bool wide, bool full, bool self, bool member);

// "accent_color" with its first "#" removed, read as hexadecimal; its low 24
// bits, opaque. None when it does not read.
std::optional<QColor> accentColour(const QString& text);
// The palette index of initials: the sum of the text's UTF-16 units.
int decorationColourIndex(const QString& text);
// The cosmetic reference of the big avatar: "frame", else "effect", else "".
QString decorationReference(const User& user);
// "created_at" as a date; none when it does not parse.
std::optional<QDate> profileJoinDate(const User& user);

// The profile link: the product site followed by "/u/" and the encoded name.
QString profileUrl(const QString& siteBase, const QString& username);

// User-perceived characters (grapheme clusters) of a text.
int graphemeCount(const QString& text);
// `text` cut to at most `limit` grapheme clusters.
QString graphemePrefix(const QString& text, int limit);

constexpr int kDisplayNameLimit = 64;
constexpr int kPronounsLimit = 40;
constexpr int kBioLimit = 190;
constexpr int kStatusTextLimit = 128;

// The texts being edited.
struct ProfileDraft {
  QString name;
  QString bio;
  QString pronouns;
  QString accent;
  QString nameStyle = QStringLiteral("standard");

  // The stored values of a record.
  static ProfileDraft of(const User& user);
};

// Something differs from the stored record (exact comparison).
bool profileUnsaved(const ProfileDraft& draft, const User& stored);
// The trimmed name is not empty, and the colour is "#" and six hexadecimal
// digits whenever the field or the stored colour is not empty: a stored
// colour cannot be emptied.
bool profileValid(const ProfileDraft& draft, const User& stored);
// What PATCH "/users/@me" carries for a save of the desktop editor.
Json profileSaveBody(const ProfileDraft& draft, const User& stored);
// The same for the profile page's inline form: the name as typed.
Json profileInlineSaveBody(const ProfileDraft& draft, const User& stored);
// The inline form's save button: an empty colour or "#" and six digits.
bool inlineColourAccepted(const QString& accent);

// The upload reply's notice: the text key and the reason to append (only for
// a rejection), the reason chosen by language, then "en".
struct UploadNotice {
  QString key;
  QString reason;
};
UploadNotice uploadNotice(const Json& reply, const QString& language);

}  // namespace kivora
