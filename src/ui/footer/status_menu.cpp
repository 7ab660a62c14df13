/*
 * Builds the presence menu and carries a chosen status to the desktop area. A tap on "online", or
 * on a duration in the submenu of another status, goes through the shared run closure, which wraps
 * setStatusIn in an action and hands it to perform with the row's window. The overload taking
 * FooterDeps only decides whether the status editor can be offered, then passes on to the one that
 * builds the rows.
 */
#include "ui/footer/status_menu.h"

#include <QApplication>
#include <QPointer>

#include "model/async/detach.h"
#include "state/desktop/desktop_area.h"
#include "ui/footer/footer_metrics.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/perform.h"
#include "ui/kit/presence_symbol.h"
#include "ui/shell_neighbours.h"

namespace kivora {

namespace {

// The desktop area may be gone by the time the action runs, in which case nothing is set. An empty
// seconds is a status without an end.
QCoro::Task<void> setStatusIn(QPointer<DesktopArea> desktop, QString status, std::optional<double> seconds) {
  if (!desktop) co_return;
  QCoro::Task<void> setting = desktop->setStatus(status, seconds);
  co_await std::move(setting);
}

}  // namespace

const std::vector<StatusDuration>& statusDurations() {
  static const std::vector<StatusDuration> durations = {{900, "forFifteenMinutes"}, {3600, "forOneHour"},
                                                        {28800, "forEightHours"},   {86400, "forOneDay"},
                                                        {259200, "forThreeDays"},   {0, "forever"}};
  return durations;
}

QWidget* statusMenu(const FooterDeps& deps) {
  ShellNeighbours* neighbours = &deps.neighbours;
  std::function<void()> custom;
  // Without the hook custom stays empty, and the other overload then leaves the row out.
  if (ShellNeighbours::offered(neighbours, NeighbourHook::showStatusEditor)) {
    custom = [neighbours] {
      // Looked up at the tap, not when the menu is built; with no active window the tap does
      // nothing. The editor is anchored to a one by one rectangle at the window's centre.
      QWidget* window = QApplication::activeWindow();
      if (window) neighbours->showStatusEditor(window, QRectF(window->rect().center(), QSizeF(1, 1)));
    };
  }
  return statusMenu(deps.desktop, deps.texts, std::move(custom));
}

QWidget* statusMenu(DesktopArea& desktopArea, const ScreenTexts& texts, std::function<void()> customStatus) {
  const KVoiceMenuMetrics& m = kVoiceMenuMetrics;
  const auto t = texts.t;
  QPointer<DesktopArea> desktop(&desktopArea);
  QList<QWidget*> rows;
  // The row's panel is the context perform reports a failure from; its
  // window outlives the closed menu.
  auto run = [desktop](QPointer<QWidget> context, QString status, std::optional<double> seconds) {
    KAction set = [desktop, status, seconds] { return setStatusIn(desktop, status, seconds); };
    detach(perform(context ? context->window() : nullptr, std::move(set)), "status");
  };
  for (const char* name : {"online", "idle", "dnd", "invisible"}) {
    const QString status = QString::fromLatin1(name);
    if (status == QLatin1String("idle")) rows << new KMenuDivider;
    KMenuItem::Options o;
    o.leading = new PresenceSymbol(status, m.presenceSymbol);
    o.closeOnTap = true;
    if (status == QLatin1String("dnd")) o.detail = t(QStringLiteral("dndDesktopHint"));
    if (status == QLatin1String("invisible")) o.detail = t(QStringLiteral("invisibleDesktopHint"));
    // The tap closures are made before the row they need exists, so they share this slot, which is
    // filled once the row is built. It reads null after the row is destroyed, and run then passes
    // perform no window.
    auto holder = std::make_shared<QPointer<QWidget>>();
    if (status == QLatin1String("online")) {
      o.onTap = [run, holder, status] { run(*holder, status, std::nullopt); };
    } else {
      o.submenu = [run, holder, status, t](KMenuHost&) -> QWidget* {
        QList<QWidget*> choices;
        for (const StatusDuration& d : statusDurations()) {
          KMenuItem::Options c;
          c.closeOnTap = true;
          const double seconds = d.seconds;
          c.onTap = [run, holder, status, seconds] {
            // The 0 of "forever" becomes an empty optional, while 900 is passed on as 900 seconds.
            run(*holder, status, seconds > 0 ? std::optional<double>(seconds) : std::nullopt);
          };
          auto* row = new KMenuItem(t(QString::fromLatin1(d.label)), std::move(c));
          // Gives names such as "status-dnd-3600", or "status-idle-0" for no end.
          row->setObjectName(QStringLiteral("status-") + status + QLatin1Char('-') + QString::number(qint64(seconds)));
          choices << row;
        }
        return new KMenuPanel(choices, kVoiceMenuMetrics.durationWidth, kVoiceMenuMetrics.padding);
      };
    }
    auto* row = new KMenuItem(t(status), std::move(o));
    row->setObjectName(QStringLiteral("status-") + status);
    *holder = row;
    rows << row;
  }
  if (customStatus) {
    rows << new KMenuDivider;
    KMenuItem::Options o;
    o.icon = lineIcon(KLineGlyph::edit);
    o.closeOnTap = true;
    o.onTap = customStatus;
    auto* row = new KMenuItem(t(QStringLiteral("setCustomStatus")), std::move(o));
    row->setObjectName(QStringLiteral("status-custom"));
    rows << row;
  }
  auto* panel = new KMenuPanel(rows, m.statusWidth, m.padding);
  panel->setObjectName(QStringLiteral("status-menu"));
  return panel;
}

}  // namespace kivora
