#pragma once
// The connection details panel: measured figures of one participant's
// media connection (latency, loss, jitter, rates, route, server, one row per
// video stream), read again 3 s after each reading while the panel is shown
// and the application is in the foreground. One reading in flight, one
// timer pending; a reading that started before the panel was hidden, or
// before the application went to the background, is dropped.
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/async/clock.h"
#include "services/voice/connection_stats.h"

class QGridLayout;
class QLabel;

namespace kivora {

// One reading of a participant's statistics; none when the connection
// cannot be measured now.
using ConnectionReader = std::function<QCoro::Task<std::optional<ConnectionReading>>()>;
using TextLookup = std::function<QString(const QString&)>;

class ConnectionDetails : public QWidget {
  Q_OBJECT
 public:
  ConnectionDetails(ConnectionReader reader, QString name, TextLookup text, QWidget* parent = nullptr);
  ~ConnectionDetails() override;

  void setReader(ConnectionReader reader) { reader_ = std::move(reader); }
  // The platform's new lifecycle state (hidden and suspended count as the
  // background).
  void setLifecycle(Qt::ApplicationState state);

  bool busy() const { return busy_; }
  bool unavailable() const { return unavailable_; }
  bool refreshPending() const { return timer_.active(); }
  const std::optional<ConnectionSnapshot>& snapshot() const { return snapshot_; }
  // How many readings were asked for.
  int readings() const { return readings_; }
  // The shown rows as (label, value) texts, in order.
  std::vector<std::pair<QString, QString>> shownRows() const;
  QString statusText() const;
  bool unstableTipShown() const;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  bool foreground() const;
  bool live() const;
  void syncVisibility();
  void refresh();
  static QCoro::Task<void> read(QPointer<ConnectionDetails> self, ConnectionReader reader, int generation);
  void rebuildRows();

  ConnectionReader reader_;
  QString name_;
  TextLookup text_;
  Clock& clock_;
  ConnectionStatsSampler sampler_;
  ScopedTimer timer_;
  bool busy_ = false;
  bool unavailable_ = false;
  bool visible_ = false;
  Qt::ApplicationState lifecycle_;
  int generation_ = 0;
  int readings_ = 0;
  std::optional<ConnectionSnapshot> snapshot_;

  QLabel* title_;
  QLabel* status_;
  QGridLayout* rows_;
  QLabel* tip_;
};

}  // namespace kivora
