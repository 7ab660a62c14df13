#pragma once
// The detail of one occurrence of an event: its picture, name, kind, time,
// repetition in words, description, place, channel and interest, and the
// actions on it (interest and reminder, outside calendars, the calendar
// file, the server's feed, its link, edit and delete). The same view is the
// compact context menu of an event on the desktop layout. The detail works
// on a private copy of the event; the caller hears of every change through
// `changed` and reloads what it shows. One action runs at a time.
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/events/calendar_entry.h"
#include "ui/events/events_deps.h"

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace kivora {

struct KEventDetailMetrics {
  int menuWidth = 300;
  int detailWidth = 430;
  int panelPadding = 8;
  int pictureHeight = 160;
  double pictureRadius = 8;
  double kindGlyph = 18;
  int spacing = 8;
  int sheetPadding = 16;
};
inline constexpr KEventDetailMetrics kEventDetailMetrics{};

// The reminder choices in minutes before the start, and the default.
const QList<int>& eventReminderChoices();
inline constexpr int kDefaultReminder = 15;
// The choice the reminder control shows for an event record.
int shownReminder(const Json& event);
// The label of a reminder choice.
QString reminderLabel(const EventsDeps& deps, int minutes);

// Opens an outside address: https in the browser, webcal through the
// system's launcher; anything else, or a webcal address nothing opened
// while `view` is still shown, fails with "calLinkUnavailable".
QCoro::Task<void> launchEventAddress(QPointer<QWidget> view, EventsDeps deps, QString address);

class EventDetail final : public QWidget {
  Q_OBJECT
 public:
  using Changed = std::function<QCoro::Task<void>()>;

  EventDetail(EventsDeps deps, calendar::Entry entry, Changed changed, bool menu = false,
              std::optional<QRectF> anchor = std::nullopt, QWidget* parent = nullptr);

  const Json& event() const { return event_; }
  bool busy() const { return busy_; }
  int revision() const { return revision_; }
  bool menuForm() const { return menu_; }

  // The operations behind the actions; each runs through run().
  QCoro::Task<void> run(std::function<QCoro::Task<void>()> action);
  QCoro::Task<void> interest(std::optional<int> reminder = std::nullopt);
  QCoro::Task<void> remove();
  QCoro::Task<void> edit();
  QCoro::Task<void> openCalendar(std::optional<QRectF> anchor, bool download);

  QComboBox* reminderChoice() const { return reminder_; }
  QLabel* interestCountLabel() const { return interestCount_; }
  // The action control of a label key ("interested", "calDownload"...),
  // if shown.
  QWidget* action(const QString& labelKey) const;

 private:
  QString t(const char* key) const { return deps_.t(QString::fromLatin1(key)); }
  QLabel* line(const QString& text, QVBoxLayout* column, bool large = false);
  void refresh();
  void addAction(const QString& labelKey, std::function<QCoro::Task<void>()> action, bool secondary = true);
  QCoro::Task<void> reload();
  QString guildId() const;

  EventsDeps deps_;
  calendar::Entry entry_;
  Changed changed_;
  bool menu_;
  std::optional<QRectF> anchor_;
  Json event_;
  bool busy_ = false;
  int revision_ = 0;

  QLabel* interestCount_ = nullptr;
  QComboBox* reminder_ = nullptr;
  QWidget* actionsBox_ = nullptr;
  QVBoxLayout* actions_ = nullptr;
};

// Shows the detail of an entry: a phone sheet, or an anchored menu at
// `anchor` (at the pointer for the menu form). Completes when it closes.
QCoro::Task<void> showEventDetail(QWidget* context, EventsDeps deps, calendar::Entry entry, QRectF anchor,
                            EventDetail::Changed changed, bool menu = false);

}  // namespace kivora
