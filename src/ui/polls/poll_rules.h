#pragma once
// What the poll form and the poll card decide without a widget: the
// durations and their labels, the limits, the request body, when the form
// may be published, the time a poll has left and the choice a tap makes.
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "model/json.h"

namespace kivora {

struct PollLimits {
  int questionLength;
  // None: options of any length.
  std::optional<int> optionLength;
  int emojiLength;
  int minOptions;
  int maxOptions;
};
// Chat: 300, 55, 8, 2 to 10; live: 300, none, no emoji, 2 to 5.
PollLimits pollLimits(bool live);

// A text key and the number that goes into its "{n}", when it has one.
struct PollText {
  QString key;
  std::optional<qint64> n;
  bool operator==(const PollText&) const = default;
};

// Hours in chat (1, 4, 8, 24, 72, 168), seconds live (30 … 600).
QList<int> pollDurations(bool live);
int defaultPollDuration(bool live);
PollText pollDurationLabel(int duration, bool live);

struct PollOptionInput {
  QString text;
  // Chat only; empty: none.
  QString emoji;
};

struct PollForm {
  QString question;
  QList<PollOptionInput> options;
  bool allowMultiple = false;
  bool anonymous = true;
};

// The trimmed question and every trimmed option hold text, and nothing is
// being published.
bool pollPublishable(const PollForm& form, bool busy);

// The request body in the order the service reads it: "question", then live
// "options" (texts) and "duration_seconds", or chat "options" ({"text",
// "emoji"?}), "duration_hours", "allow_multiple" and, only with an
// attention record, "is_decision", "anonymous" and "nonce".
Json pollBody(const PollForm& form, bool live, bool decision, bool attentionAvailable, int duration,
              const QString& nonce);

// "poll-" and the microseconds it was made at.
QString pollNonce(qint64 micros);

// The time a poll has left at `now`: minutes (1 to 60) under an hour, one
// hour, or whole hours; empty past the end.
PollText pollTimeLeft(const QDateTime& expiresAt, const QDateTime& now);

// The choice a tap on option `tapped` makes from the user's present one:
// with single choice the tapped option alone, or nothing when it was the
// chosen one; with multiple choice the present choice with the tapped
// option added or taken out.
QList<int> pollVoteAfterTap(const QList<qint64>& mine, bool allowMultiple, qint64 tapped);

// The whole percentage of `votes` among `total` voters (0 without voters).
int pollShare(qint64 votes, qint64 total);

}  // namespace kivora
