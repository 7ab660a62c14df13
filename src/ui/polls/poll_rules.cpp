/*
 * Holds the poll rules as functions of their arguments alone, with no widgets and no stored state.
 * The live flag picks the limits, the unit of durations and the shape of the request, so a
 * duration has to be read with the flag it was chosen under.
 */
#include "ui/polls/poll_rules.h"

#include <algorithm>
#include <cmath>

namespace kivora {

PollLimits pollLimits(bool live) {
  if (live) return PollLimits{300, std::nullopt, 0, 2, 5};
  return PollLimits{300, 55, 8, 2, 10};
}

QList<int> pollDurations(bool live) {
  if (live) return {30, 60, 120, 180, 300, 600};
  return {1, 4, 8, 24, 72, 168};
}

// Has to be one of pollDurations(), or the form's chooser falls back to its first entry.
int defaultPollDuration(bool live) { return live ? 60 : 24; }

PollText pollDurationLabel(int duration, bool live) {
  if (live) {
    // Whole division suits the listed values: 300 gives 5 minutes, while 30 stays in seconds.
    if (duration >= 60) return PollText{QStringLiteral("communityMinutes"), duration / 60};
    return PollText{QStringLiteral("communitySeconds"), duration};
  }
  if (duration == 1) return PollText{QStringLiteral("communityOneHour"), std::nullopt};
  return PollText{QStringLiteral("communityHours"), duration};
}

bool pollPublishable(const PollForm& form, bool busy) {
  if (busy || form.question.trimmed().isEmpty()) return false;
  // An empty option list would pass; the form's minimum of two rows rules that out.
  return std::all_of(form.options.begin(), form.options.end(),
                     [](const PollOptionInput& o) { return !o.text.trimmed().isEmpty(); });
}

Json pollBody(const PollForm& form, bool live, bool decision, bool attentionAvailable, int duration,
              const QString& nonce) {
  Json body = Json::object();
  body["question"] = form.question.trimmed().toStdString();
  Json options = Json::array();
  if (live) {
    for (const PollOptionInput& o : form.options) options.push_back(o.text.trimmed().toStdString());
    body["options"] = std::move(options);
    body["duration_seconds"] = duration;
    return body;
  }
  for (const PollOptionInput& o : form.options) {
    Json option{{"text", o.text.trimmed().toStdString()}};
    const QString emoji = o.emoji.trimmed();
    // A blank emoji leaves the key out instead of sending an empty string.
    if (!emoji.isEmpty()) option["emoji"] = emoji.toStdString();
    options.push_back(std::move(option));
  }
  body["options"] = std::move(options);
  body["duration_hours"] = duration;
  body["allow_multiple"] = form.allowMultiple;
  if (attentionAvailable) {
    body["is_decision"] = decision;
    body["anonymous"] = form.anonymous;
    body["nonce"] = nonce.toStdString();
  }
  return body;
}

QString pollNonce(qint64 micros) { return QStringLiteral("poll-") + QString::number(micros); }

PollText pollTimeLeft(const QDateTime& expiresAt, const QDateTime& now) {
  if (!expiresAt.isValid() || !now.isValid()) return {};
  const qint64 ms = now.msecsTo(expiresAt);
  if (ms <= 0) return {};
  const qint64 hours = ms / 3'600'000;
  // With 30 s left the division gives 0, raised to 1. 90 minutes count as one hour, 150 as 2
  // hours.
  if (hours < 1) return PollText{QStringLiteral("communityMinutes"), std::clamp<qint64>(ms / 60'000, 1, 60)};
  if (hours == 1) return PollText{QStringLiteral("communityOneHour"), std::nullopt};
  return PollText{QStringLiteral("communityHours"), hours};
}

QList<int> pollVoteAfterTap(const QList<qint64>& mine, bool allowMultiple, qint64 tapped) {
  QList<int> next;
  if (allowMultiple)
    for (qint64 i : mine)
      if (!next.contains(int(i))) next << int(i);
  // Multiple choice {0, 2}: tapping 2 gives {0}, tapping 1 gives {0, 2, 1}. With single choice
  // next starts empty, so tapping the chosen option returns nothing.
  if (mine.contains(tapped))
    next.removeAll(int(tapped));
  else
    next << int(tapped);
  return next;
}

int pollShare(qint64 votes, qint64 total) {
  if (total <= 0 || votes <= 0) return 0;
  // Capping votes at total keeps the result within 100: 2 of 3 gives 67, 5 of 4 gives 100.
  return int(std::lround(100.0 * double(std::min(votes, total)) / double(total)));
}

}  // namespace kivora
