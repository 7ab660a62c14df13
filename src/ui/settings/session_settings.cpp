/*
 * Lists the account's sign-ins and lets the user end the others. Each build() creates a new
 * asynchronous list, so a rebuild is also a reload; it happens when the sessions' revision changes
 * and after revoke(). entries() turns the answer into panels, each holding a SessionEntry, which
 * arranges an icon, the texts and an action side by side or stacked depending on its own width.
 */
#include "ui/settings/session_settings.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/value_signal.h"
#include "model/iso_time.h"
#include "ui/chat/chat_dates.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_button.h"
#include "ui/kit/perform.h"
#include "ui/layout/async_content.h"
#include "ui/layout/layout_controls.h"
#include "ui/settings/settings_metrics.h"
#include "ui/settings/settings_rules.h"

namespace kivora {

namespace {

const SettingsMetrics& ssm = kSettingsMetrics;

// Looks for the AM/PM marker in the system's short time format: "h:mm AP" contains an a and means
// 12 hours, "HH:mm" does not and means 24.
bool systemClockIs24Hours() {
  const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
  return !format.contains(QLatin1Char('a'), Qt::CaseInsensitive);
}

// The desktop case leaves the switch for the return below, which also serves a value outside the
// enumeration.
KIconData sessionIcon(SessionIcon icon) {
  switch (icon) {
    case SessionIcon::phone:
      return lineIcon(KLineGlyph::devices);
    case SessionIcon::globe:
      return lineIcon(KLineGlyph::globe);
    case SessionIcon::desktop:
      break;
  }
  return lineIcon(KLineGlyph::desktop);
}

// Built outside the coroutine: GCC 12 miscompiles a braced list in one.
QString sessionPath(const QString& id) { return apiPath({QStringLiteral("auth"), QStringLiteral("sessions"), id}); }

}  // namespace

QString sessionTime(const Json& value, const QString& language, bool twentyFourHours) {
  const std::optional<QDateTime> at = parseIsoTime(string(value));
  if (!at || !at->isValid()) return QString();
  // Converted before either half is formatted, so the day and the hour both belong to the local
  // zone; near midnight the day can differ from the one in the text.
  const QDateTime local = at->toLocalTime();
  return formatDateSkeleton(local, QStringLiteral("yMMMd"), language) + QStringLiteral(" \u00B7 ") +
         formatDateSkeleton(local, twentyFourHours ? QStringLiteral("Hm") : QStringLiteral("hm"), language);
}

// Takes over the three widgets by making them its children. None may be null, since each is used
// at once.
SessionEntry::SessionEntry(QWidget* icon, QWidget* texts, QWidget* action, QWidget* parent)
    : QWidget(parent), icon_(icon), texts_(texts), action_(action) {
  icon_->setParent(this);
  texts_->setParent(this);
  action_->setParent(this);
  // stacked_ starts as true but there is no layout yet, so place() doesn't return early and the
  // first layout is made here.
  place(false);
}

void SessionEntry::place(bool stacked) {
  // Resizing calls this often; the widgets are laid out again just when the form changes or no
  // layout exists.
  if (layout() && stacked == stacked_) return;
  stacked_ = stacked;
  // A widget holds one layout at a time, so the old one has to go before the new grid is attached.
  // Deleting a layout leaves its widgets alive.
  delete layout();
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(ssm.sessionGap);
  grid->setVerticalSpacing(ssm.blockGap);
  grid->addWidget(icon_, 0, 0, Qt::AlignVCenter);
  grid->addWidget(texts_, 0, 1);
  grid->setColumnStretch(1, 1);
  // Stacked, the action gets a row of its own across both columns; otherwise it sits in a third
  // column to the right of the texts.
  if (stacked)
    grid->addWidget(action_, 1, 0, 1, 2, Qt::AlignRight);
  else
    grid->addWidget(action_, 0, 2, Qt::AlignVCenter);
}

void SessionEntry::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // At 519 px the action drops below, at 520 px it stands beside the texts.
  place(event->size().width() < ssm.sessionTileFrom);
}

SessionSettings::SessionSettings(SettingsPanelDeps deps, QWidget* parent) : SettingsPanel(std::move(deps), parent) {
  setObjectName(QStringLiteral("sessionSettings"));
  // Taken before the signal is connected, so the first signal is compared with the revision the
  // list starts from. Without a source the revision counts as 0.
  revision_ = deps_.sessionsRevision ? deps_.sessionsRevision() : 0;
  // The list follows the sessions' revision alone, not every change.
  if (deps_.sessionsSignal)
    connect(deps_.sessionsSignal, &ValueSignalBase::changed, this, [this] {
      const qint64 now = deps_.sessionsRevision ? deps_.sessionsRevision() : 0;
      // The signal may fire with the revision unchanged; returning here avoids a needless request.
      if (now == revision_) return;
      revision_ = now;
      scheduleRebuild();
    });
  rebuild();
}

// Keeps no list between builds: each call sends the GET again. Call rebuild() just when the
// sessions should be read anew.
void SessionSettings::build(QWidget* content, QVBoxLayout* column) {
  HttpApi* api = &deps_.api;
  QPointer<SessionSettings> self(this);
  auto* async = new AsyncContent<Json>(
      [api] { return api->request(QStringLiteral("GET"), QStringLiteral("/auth/sessions")); },
      [self](QWidget* context, const Json& list) -> QWidget* { return self ? self->entries(context, list) : nullptr; },
      true, content);
  async->setObjectName(QStringLiteral("sessions-list"));
  async_ = async;
  PageFrame::Options options;
  options.maxWidth = ssm.widePanelWidth;
  column->addWidget(new PageFrame(QStringLiteral("sessions"), {async}, options, content));
}

// Runs once the list has loaded and returns a box that belongs to context, with one panel per
// session.
QWidget* SessionSettings::entries(QWidget* context, const Json& list) {
  auto* box = new QWidget(context);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(ssm.sessionGap);
  const QString language = deps_.texts.language ? deps_.texts.language() : QStringLiteral("en");
  const bool hours24 = systemClockIs24Hours();
  QPointer<SessionSettings> self(this);
  for (const Json& session : objects(list)) {
    const QString id = stringAt(session, "id");
    const SessionPlatform platform = sessionPlatform(stringAt(session, "platform"));
    const QString name = stringAt(session, "device_name");
    QStringList subtitle;
    // The platform's label is either a text key or a plain name; translated tells which.
    subtitle << (platform.translated ? t(platform.label) : platform.label);
    const QString when = sessionTime(field(session, "last_active_at"), language, hours24);
    if (!when.isEmpty()) subtitle << when;
    auto* texts = new QWidget(box);
    auto* lines = new QVBoxLayout(texts);
    lines->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(name.isEmpty() ? t(QStringLiteral("sessions")) : name, texts);
    // The device name is data, and QLabel would otherwise guess the format and render markup found
    // in it.
    title->setTextFormat(Qt::PlainText);
    title->setFont(KivoraTheme::of(box).text.titleSmall.font());
    lines->addWidget(title);
    QWidget* sub = settingsHint(subtitle.join(QStringLiteral(" \u00B7 ")), texts);
    sub->setObjectName(QStringLiteral("session-subtitle-") + id);
    lines->addWidget(sub);
    // Drawn at 18 + 6 = 24 px, a little larger than the navigation icons.
    auto* icon = new KAdaptiveIcon(sessionIcon(platform.icon), ssm.rowIcon + 6, std::nullopt, QString(), box);
    icon->setObjectName(QStringLiteral("session-icon-") + id);
    QWidget* action = nullptr;
    // The session in use gets a tag and no button, so this list can't end the session it was
    // loaded with.
    if (isTrue(session, "current")) {
      action = new Tag(t(QStringLiteral("currentDevice")), std::nullopt, box);
      action->setObjectName(QStringLiteral("current-session"));
    } else {
      auto* revoke = new KButton(
          QStringLiteral("revokeSession"),
          [self, id] {
            if (self)
              detach(perform(self, [panel = self.data(), id] { return panel->revoke(id); }),
                     "revoke session");
          },
          secondaryButton(), box);
      revoke->setObjectName(QStringLiteral("revoke-session-") + id);
      action = revoke;
    }
    auto* entry = new SessionEntry(icon, texts, action, box);
    entry->setObjectName(QStringLiteral("session-") + id);
    column->addWidget(new Panel(entry, kPanelMetrics.padding, box));
  }
  return box;
}

// The id is passed by value to live in the coroutine's frame through the wait. The list is rebuilt
// after the deletion has finished; if it throws, the old list stays. reload_ is a mere count here,
// as the rebuild itself fetches the sessions.
QCoro::Task<void> SessionSettings::revoke(QString id) {
  QPointer<SessionSettings> self(this);
  HttpApi* api = &deps_.api;
  QCoro::Task<void> deleting = api->deleteIfExists(sessionPath(id));
  co_await std::move(deleting);
  if (!self) co_return;
  ++self->reload_;
  self->rebuild();
}

}  // namespace kivora
