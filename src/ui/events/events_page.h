#pragma once
// The events page: the open server's events in a month grid, a week or a
// list, with stepping through time, today, the view switch (by mouse or the
// keys M, S, L, T, Home and the arrows), the server's calendar feed and, for
// those who may, creating events. The page follows the open server and the
// language, reloads when an event of its server changes on the gateway and
// when the window becomes visible again, and keeps only the newest load.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "model/events/calendar_entry.h"
#include "ui/events/events_deps.h"
#include "ui/events/events_rules.h"

class QVBoxLayout;
class QScrollArea;

namespace kivora {

class ApiError;

struct EventsPageDeps {
  EventsDeps events;
  // Calls `changed` on every change of the state the page follows (the
  // open server, the language, the permissions), for as long as
  // `receiver` lives.
  std::function<void(QObject* receiver, std::function<void()> changed)> follow;
  // Calls `changed` with the server id of every event made, changed or
  // removed on the gateway.
  std::function<void(QObject* receiver, std::function<void(QString guildId)> changed)> followGuildEvents;
  // Whether the user holds the permission bits in the open server.
  std::function<bool(quint64 bits)> can;
  std::function<qint64()> languageRevision;
  // The service's translated message of a failure.
  std::function<QString(const ApiError&)> errorMessage;
  // Calls `turnedOn` each time the window that holds `page` becomes visible
  // again, for as long as `page` lives; false while `page` sits in no such
  // window yet.
  std::function<bool(QWidget* page, std::function<void()> turnedOn)> followVisibility;
};

struct KEventsPageMetrics {
  int maxWidth = 1500;
  int narrowBelow = 600;
  int wideControl = 32;
  int narrowControl = 48;
  int border = 2;
  int spacing = 12;
  double legendGlyph = 12;
};
inline constexpr KEventsPageMetrics kEventsPageMetrics{};

// The server-settings permission that lets a member edit events.
inline constexpr quint64 kManageEventsBit = 0x8000;

class EventsPage final : public QWidget {
  Q_OBJECT
 public:
  explicit EventsPage(EventsPageDeps deps, QWidget* parent = nullptr);
  ~EventsPage() override;

  QCoro::Task<void> load();
  // The entries of the visible window as last built, sorted.
  const std::vector<calendar::Entry>& entries() const { return entries_; }
  Instant from() const { return visibleWindow().from; }
  Instant to() const { return visibleWindow().to; }
  int monthDays() const { return visibleWindow().monthDays; }
  int firstWeekday() const;
  Instant weekStart(Instant t) const { return calendar::weekStart(t, firstWeekday()); }
  // "today", "month", "week", "list", "previous", "next".
  void command(const QString& name);
  bool canCreate() const;
  QCoro::Task<void> edit(std::optional<Json> event = std::nullopt);
  QCoro::Task<void> subscribe(QWidget* context);
  // Narrower than 600 pixels.
  bool small() const;

  calendar::CalendarView view() const { return view_; }
  Instant selectedDay() const { return selectedDay_; }
  void setSelectedDay(Instant day);
  bool loading() const { return loading_; }
  const std::optional<QString>& error() const { return error_; }
  bool createForbidden() const { return createForbidden_; }
  const QString& guildId() const { return guildId_; }
  bool focused() const { return focused_; }
  std::optional<double> monthHeight() const { return monthHeight_; }
  // How often the month's measure changed its height, and how often the
  // page was built; for the checks that nothing oscillates.
  int monthMeasures() const { return monthMeasures_; }
  int builds() const { return builds_; }
  QScrollArea* scrollArea() const { return scroll_; }
  QWidget* viewWidget() const { return view_w_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  calendar::CalendarWindow visibleWindow() const;
  QString t(const char* key) const { return deps_.events.t(QString::fromLatin1(key)); }
  void appChanged();
  void rebuild();
  void scheduleMeasure();
  void measureMonth();
  QWidget* controls(QWidget* parent);
  QWidget* legend(QWidget* parent);
  QWidget* emptyState(QWidget* parent);
  void runEdit();
  void watchVisibility();

  EventsPageDeps deps_;
  calendar::CalendarView view_ = calendar::CalendarView::month;
  std::optional<double> monthHeight_;
  Instant selectedDay_;
  std::vector<SharedJson> events_;
  std::vector<calendar::Entry> entries_;
  QString guildId_;
  std::optional<QString> error_;
  int generation_ = 0;
  qint64 seenLanguageRevision_ = -1;
  bool loading_ = true;
  bool createForbidden_ = false;
  bool focused_ = false;
  bool started_ = false;
  bool smallShown_ = false;
  bool measureQueued_ = false;
  bool visibilityWatched_ = false;
  bool shownOnce_ = false;
  int monthMeasures_ = 0;
  int builds_ = 0;

  QScrollArea* scroll_ = nullptr;
  QWidget* host_ = nullptr;
  QVBoxLayout* hostColumn_ = nullptr;
  QWidget* content_ = nullptr;
  QWidget* view_w_ = nullptr;
};

}  // namespace kivora
