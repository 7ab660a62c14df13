#pragma once
// The poll of a chat message inside its tile: the question, one result bar
// per option, the vote count with the time left, and the actions: vote or
// change one's vote by tapping an option, copy the message link, list the
// voters of a public poll and, for the author, end it early. The card asks
// the state to change the poll; the new counts come back as a new copy of
// the message, for which the tile builds a new card. Its clock ticks every
// 15 s while the poll runs, so that the end shows without an update, and
// stops once the poll has ended.
#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/async/clock.h"
#include "model/records/message.h"
#include "ui/chat/message_part.h"
#include "ui/polls/poll_rules.h"

class QLabel;
class QVBoxLayout;

namespace kivora {

class KButton;
class PollChoice;

struct PollCardDeps {
  std::function<QString(const QString&)> t;
  // The signed-in user's id.
  std::function<QString()> viewerId;
  Clock* clock = nullptr;
  // Votes (a list) or ends the poll (none).
  std::function<QCoro::Task<void>(Message, std::optional<QList<int>>)> changePoll;
  // GET the voters of a poll: a list of {"user", "options"}.
  std::function<QCoro::Task<Json>(QString channelId, QString messageId)> loadVoters;
};

// The vote line: "pollVoteSummary" with the time left while the poll runs,
// else the count alone.
QString pollVoteLine(const MessagePoll& poll, const QDateTime& now, const std::function<QString(const QString&)>& t);
// A voter's row: the display name (else the username) and the texts of the
// options they chose, in the poll's order.
std::pair<QString, QString> pollVoterRow(const MessagePoll& poll, const Json& voter);

class MessagePollCard final : public QWidget {
  Q_OBJECT
 public:
  MessagePollCard(Message message, PollCardDeps deps, QWidget* parent = nullptr);
  ~MessagePollCard() override;

  // Starts the 15 s clock while the poll runs and none is running.
  void startClock();
  // Votes with `options`, or ends the poll without; one request at a time.
  QCoro::Task<void> change(std::optional<QList<int>> options);
  // A tap on the option with service index `index`.
  void vote(qint64 index);

  bool busy() const { return busy_; }
  bool clockRunning() const { return clock_ != 0; }
  bool ended() const;
  const Message& message() const { return message_; }
  QList<PollChoice*> choices() const { return choices_; }
  QLabel* voteLine() const { return voteLine_; }
  QLabel* closedLabel() const { return closed_; }
  KButton* copyButton() const { return copy_; }
  KButton* votersButton() const { return voters_; }
  KButton* closeButton() const { return close_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent* e) override;

 private:
  QString t(const char* key) const;
  QDateTime now() const;
  // Builds the card anew from the message as it is now.
  void rebuild();
  void tick();
  void stopClock();
  void showVoters();

  Message message_;
  PollCardDeps deps_;
  bool busy_ = false;
  TimerId clock_ = 0;
  QVBoxLayout* column_;
  QWidget* body_ = nullptr;
  QList<PollChoice*> choices_;
  QLabel* voteLine_ = nullptr;
  QLabel* closed_ = nullptr;
  KButton* copy_ = nullptr;
  KButton* voters_ = nullptr;
  KButton* close_ = nullptr;
};

class PollCardPart final : public MessagePart {
 public:
  QString name() const override { return QStringLiteral("poll"); }
  bool applies(const Message& message, const TileContext& context) const override;
  double height(const Message& message, double width, const TileContext& context) const override;
  QWidget* create(const Message& message, const TileContext& context, QWidget* parent) const override;
};

}  // namespace kivora
