#pragma once
// The composer's pure rules: completions for the trigger at the end of the
// text, the text a chosen completion leaves, the refusals that close a
// direct message, the nonce of a send, and what a refused draft puts back.
#include <QList>
#include <QString>
#include <vector>

#include "model/json.h"
#include "model/records/channel.h"

namespace kivora {

struct Suggestion {
  QString label;
  QString value;
  bool operator==(const Suggestion&) const = default;
};

inline constexpr int kMaxSuggestions = 5;

// At most five completions for a "@", "#" or ":" trigger standing at the very
// end of `text` (not at the cursor): members of the open server by display
// name (else username), its channels except categories, or the five quick
// emoji. `members` are the server's member records ({"user": {...}}),
// `channels` the open server's channels (empty outside a server).
QList<Suggestion> composerSuggestions(const QString& text, const std::vector<Json>& members,
                                      const QList<Channel>& channels);

// The text with the trigger at its end replaced by `value` and a blank; the
// text unchanged when no trigger ends it.
QString applySuggestion(const QString& text, const QString& value);

// The codes with which the service refuses a direct message for good.
bool isDmRefusalCode(const QString& code);

// "<user id>-<microseconds>".
QString messageNonce(const QString& userId, qint64 micros);

// What the field holds after a refused draft is put back: the refused text,
// then, when the field holds newer text, a line break and that text.
QString restoredComposerText(const QString& refused, const QString& current);

}  // namespace kivora
