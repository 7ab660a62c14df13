/*
 * Keeps a panel of connection figures current through a self-renewing loop. Show, hide and
 * application state changes all end in syncVisibility, which either starts refresh or stops the
 * loop and clears the sampler. refresh launches the read coroutine; read stores a snapshot,
 * rebuilds the rows and arms a timer that calls refresh again. The busy flag keeps two readings
 * from overlapping, and the generation number tells a finished reading whether the panel was
 * hidden or restarted in the meantime.
 */
#include "ui/call/connection_details.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "ui/call/connection_rules.h"
#include "ui/design/kivora_context.h"

namespace kivora {

// The clock is held by reference and must outlive the panel. It is declared ahead of the timer in
// the class, so it is already bound when the timer is built on it.
ConnectionDetails::ConnectionDetails(ConnectionReader reader, QString name, TextLookup text, QWidget* parent)
    : QWidget(parent),
      reader_(std::move(reader)),
      name_(std::move(name)),
      text_(std::move(text)),
      clock_(KivoraContext(parent).clock()),
      timer_(clock_),
      lifecycle_(QGuiApplication::applicationState()) {
  setObjectName(QStringLiteral("connection-details"));
  setAccessibleName(name_);
  const KivoraTheme& theme = KivoraTheme::of(parent);
  auto* column = new QVBoxLayout(this);
  title_ = new QLabel(name_, this);
  title_->setTextFormat(Qt::PlainText);
  KTextStyle heading = theme.text.titleLarge.withSize(kConnectionMetrics.nameSize);
  heading.families = QStringList{theme.headingFont} + theme.fontFallback;
  title_->setFont(heading.font());
  column->addWidget(title_);
  status_ = new QLabel(this);
  status_->setWordWrap(true);
  column->addWidget(status_);
  rows_ = new QGridLayout;
  rows_->setColumnStretch(0, 1);
  column->addLayout(rows_);
  tip_ = new QLabel(this);
  tip_->setWordWrap(true);
  QPalette pal = tip_->palette();
  pal.setColor(QPalette::WindowText, theme.colors.error);
  tip_->setPalette(pal);
  tip_->hide();
  column->addWidget(tip_);
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) { setLifecycle(state); });
  rebuildRows();
}

ConnectionDetails::~ConnectionDetails() {
  timer_.cancel();
  sampler_.clear();
}

// An inactive application still counts as foreground, so figures keep updating while another
// window has the focus.
bool ConnectionDetails::foreground() const {
  return lifecycle_ != Qt::ApplicationHidden && lifecycle_ != Qt::ApplicationSuspended;
}

bool ConnectionDetails::live() const { return visible_ && foreground(); }

void ConnectionDetails::setLifecycle(Qt::ApplicationState state) {
  lifecycle_ = state;
  syncVisibility();
}

void ConnectionDetails::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Qt also sends show events when a window is restored, so a repeated one must not start a new
  // generation and discard the reading in flight.
  if (visible_) return;
  visible_ = true;
  syncVisibility();
}

void ConnectionDetails::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  if (!visible_) return;
  visible_ = false;
  syncVisibility();
}

void ConnectionDetails::syncVisibility() {
  // Raising the number first makes any reading still in flight stale, even if the panel is live
  // again by the time it ends. In that case refresh finds the panel busy and does nothing; the
  // stale reading then arms the timer, and the next reading follows from there.
  ++generation_;
  timer_.cancel();
  if (live()) {
    refresh();
    return;
  }
  // Rates start afresh when the panel comes back.
  sampler_.clear();
}

void ConnectionDetails::refresh() {
  if (busy_ || !live()) return;
  timer_.cancel();
  busy_ = true;
  ++readings_;
  // The coroutine gets its own copy of the reader, so setReader during a reading takes effect only
  // from the next one, and the running task's callable stays alive until it ends.
  detach(read(QPointer<ConnectionDetails>(this), reader_, generation_), "connection details");
}

// Static and given a guarded pointer because the panel can be destroyed while the coroutine is
// suspended; after the await, self has to be tested before any member is touched.
QCoro::Task<void> ConnectionDetails::read(QPointer<ConnectionDetails> self, ConnectionReader reader, int generation) {
  std::optional<ConnectionReading> reading;
  bool failed = false;
  try {
    if (reader) {
      QCoro::Task<std::optional<ConnectionReading>> pending = reader();
      reading = co_await std::move(pending);
    }
  } catch (const std::exception&) {
    failed = true;
  }
  if (!self) co_return;
  // Only an accepted reading reaches the sampler, so a stale one cannot disturb the base from
  // which later rates are worked out.
  if (self->live() && self->generation_ == generation) {
    if (failed || !reading) {
      self->unavailable_ = true;
      self->snapshot_.reset();
    } else {
      self->unavailable_ = false;
      self->snapshot_ =
          self->sampler_.sample(reading->stats, self->clock_.nowMs(), reading->route, reading->server);
    }
    self->rebuildRows();
  }
  // Cleared for dropped readings too, otherwise refresh would return early from then on.
  self->busy_ = false;
  if (self->live()) {
    QPointer<ConnectionDetails> guard = self;
    // The wait starts when a reading ends, so a reading that takes 500 ms gives a cycle of about
    // 3.5 s.
    self->timer_.start(kConnectionMetrics.refreshMs, [guard] {
      if (guard) guard->refresh();
    });
  }
}

void ConnectionDetails::rebuildRows() {
  const TextLookup& t = text_;
  status_->setText(t(unavailable_ ? QStringLiteral("connectionUnavailable") : QStringLiteral("connectionMeasuredHere")));
  // Deleting a layout item does not delete its widget, so both are freed here.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  int r = 0;
  for (const ConnectionRow& row : connectionRows(snapshot_ ? &*snapshot_ : nullptr)) {
    auto* label = new QLabel(t(row.labelKey), this);
    auto* value = new QLabel(row.value, this);
    label->setTextFormat(Qt::PlainText);
    value->setTextFormat(Qt::PlainText);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rows_->addWidget(label, r, 0);
    rows_->addWidget(value, r, 1);
    ++r;
  }
  const bool unstable = snapshot_ && connectionUnstable(*snapshot_);
  tip_->setText(unstable ? t(QStringLiteral("connectionUnstableTip")) : QString());
  tip_->setVisible(unstable);
}

std::vector<std::pair<QString, QString>> ConnectionDetails::shownRows() const {
  std::vector<std::pair<QString, QString>> out;
  for (int r = 0; r < rows_->rowCount(); ++r) {
    // A grid layout keeps its row count after its items are taken out, so cells left from a longer
    // list can be empty and are skipped.
    auto* label = rows_->itemAtPosition(r, 0) ? qobject_cast<QLabel*>(rows_->itemAtPosition(r, 0)->widget()) : nullptr;
    auto* value = rows_->itemAtPosition(r, 1) ? qobject_cast<QLabel*>(rows_->itemAtPosition(r, 1)->widget()) : nullptr;
    if (label && value) out.emplace_back(label->text(), value->text());
  }
  return out;
}

QString ConnectionDetails::statusText() const { return status_->text(); }

// Asks for the label's own hidden flag, so the answer holds even while the panel itself is not on
// screen.
bool ConnectionDetails::unstableTipShown() const { return !tip_->isHidden(); }

}  // namespace kivora
