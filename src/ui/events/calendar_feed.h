#pragma once
// The server's calendar feed: its private address (a capability: whoever
// holds it reads the server's calendar, so it is never written to a debug
// line), links that subscribe two outside calendar services, copying,
// replacing the address and ending the feed.
#include <QRectF>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "ui/events/events_deps.h"

class QLabel;
class QVBoxLayout;

namespace kivora {

class EventButton;

struct KCalendarFeedMetrics {
  int panelWidth = 380;
  int panelPadding = 8;
  int spacing = 8;
  int linkButtonHeight = 48;
  int sheetPadding = 16;
  int fadeMs = 120;
};
inline constexpr KCalendarFeedMetrics kCalendarFeedMetrics{};

class FeedOptions final : public QWidget {
  Q_OBJECT
 public:
  FeedOptions(EventsDeps deps, QString guildId, Json feed, QWidget* parent = nullptr);

  const Json& feed() const { return feed_; }
  bool busy() const { return busy_; }
  QLabel* addressLabel() const { return address_; }
  EventButton* button(const QString& key) const;

  QCoro::Task<void> copy();
  QCoro::Task<void> rotate();
  QCoro::Task<void> stop();

 private:
  QString t(const char* key) const { return deps_.t(QString::fromLatin1(key)); }
  void refresh();
  QCoro::Task<void> launch(QString key);
  // Asks with confirmKey, then replaces the address or (end) ends the feed.
  QCoro::Task<void> change(QString confirmKey, bool end);

  EventsDeps deps_;
  QString guildId_;
  Json feed_;
  bool busy_ = false;
  QLabel* address_;
  QList<EventButton*> buttons_;
};

// Shows the feed panel: a phone sheet, or a layer beside `anchor` (to its
// right) that a click outside closes. Completes when it closes.
QCoro::Task<void> showFeed(QWidget* context, EventsDeps deps, QString guildId, QRectF anchor, Json feed);

}  // namespace kivora
