/*
 * Asks the user a yes-or-no question or for a date and time, and wraps content for a phone sheet.
 * Each dialog is described by a builder whose buttons close the host with a value, and the
 * awaiting function turns that value into its result. Closing without a value counts as no for the
 * question and as no date for the picker. A null context gives those same answers without showing
 * anything.
 */
#include "ui/events/event_dialogs.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_button.h"
#include "ui/kit/kivora_dialog.h"

namespace kivora {

QCoro::Task<bool> askEventQuestion(QWidget* context, std::function<QString(const QString&)> t, QString titleKey,
                                   QString bodyKey, QString yesKey) {
  if (!context) co_return false;
  const QString title = t(titleKey);
  const QString text = t(bodyKey);
  KDialogBuilder builder = [title, text, yesKey](KDialogHost& d) {
    auto* body = new QLabel(text);
    body->setObjectName(QStringLiteral("event-question-text"));
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    setThemedTextColor(body, [](const KivoraTheme& th) { return th.colors.onSurfaceVariant; });
    // The buttons hold the host weakly, so a press after the dialog has gone does nothing.
    QPointer<KDialogHost> host(&d);
    auto* cancel = new KButton(
        QStringLiteral("cancel"), [host] { if (host) host->close(std::any(false)); },
        KButton::Options{std::nullopt, true});
    auto* yes = new KButton(yesKey, [host] { if (host) host->close(std::any(true)); });
    yes->setObjectName(QStringLiteral("event-question-yes"));
    return kDialogCard(d, title, false, body, {cancel, yes});
  };
  QCoro::Task<std::optional<bool>> shown = kivoraDialog<bool>(std::move(builder), context);
  const std::optional<bool> answer = co_await std::move(shown);
  // A dialog dismissed without either button has no value and must not count as consent.
  co_return answer.value_or(false);
}

QDate firstPickableDay() { return QDate(2000, 1, 1); }
QDate lastPickableDay() { return QDate(2200, 1, 1); }

QCoro::Task<std::optional<QDateTime>> pickEventDateTime(QWidget* context, std::function<QString(const QString&)> t,
                                                        QString labelKey, QDateTime initial) {
  if (!context) co_return std::nullopt;
  const QString title = t(labelKey);
  KDialogBuilder builder = [title, initial](KDialogHost& d) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* calendar = new QCalendarWidget(body);
    calendar->setObjectName(QStringLiteral("event-date-calendar"));
    calendar->setAccessibleName(title);
    calendar->setDateRange(firstPickableDay(), lastPickableDay());
    // A start outside the range is moved to its nearest end: a day in 1995 selects 1 January 2000.
    calendar->setSelectedDate(std::clamp(initial.date(), firstPickableDay(), lastPickableDay()));
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    column->addWidget(calendar);
    auto* time = new QTimeEdit(QTime(initial.time().hour(), initial.time().minute()), body);
    time->setObjectName(QStringLiteral("event-date-time"));
    time->setDisplayFormat(QStringLiteral("HH:mm"));
    time->setAccessibleName(title);
    column->addWidget(time);
    QPointer<KDialogHost> host(&d);
    auto* cancel = new KButton(
        QStringLiteral("cancel"), [host] { if (host) host->close(std::nullopt); },
        KButton::Options{std::nullopt, true});
    QPointer<QCalendarWidget> days(calendar);
    QPointer<QTimeEdit> clock(time);
    auto pick = [host, days, clock] {
      if (!host || !days || !clock) return;
      // The seconds are set to 0 here, so 14:35 is answered as 14:35:00 exactly.
      const QTime at(clock->time().hour(), clock->time().minute(), 0);
      host->close(std::any(QDateTime(days->selectedDate(), at)));
    };
    auto* confirm = new KButton(QStringLiteral("confirm"), pick);
    confirm->setObjectName(QStringLiteral("event-date-confirm"));
    // Enter on a day picks it, as a click on the confirm button does.
    QObject::connect(calendar, &QCalendarWidget::activated, calendar, [pick](QDate) { pick(); });
    QWidget* card = kDialogCard(d, title, false, body, {cancel, confirm});
    // The keyboard starts in the calendar, where the arrow keys and Enter are enough to pick a
    // day.
    calendar->setFocus();
    return card;
  };
  QCoro::Task<std::optional<QDateTime>> shown = kivoraDialog<QDateTime>(std::move(builder), context);
  std::optional<QDateTime> picked = co_await std::move(shown);
  co_return picked;
}

// The scroll area takes over the box, and the box the content, so the caller has just the returned
// widget to place or delete. The padding lies inside the scrolled box and moves with the content.
QWidget* paddedSheetBody(QWidget* content, int padding) {
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* box = new QWidget;
  auto* pad = new QVBoxLayout(box);
  pad->setContentsMargins(padding, padding, padding, padding);
  pad->addWidget(content);
  scroll->setWidget(box);
  return scroll;
}

}  // namespace kivora
