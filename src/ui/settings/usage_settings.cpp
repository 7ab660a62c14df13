/*
 * Shows the time a person has spent and their daily reminder, and holds the editor for spending
 * caps. UsageSettings requests the usage document on each build and passes it to figures(), which
 * keeps it for editReminder(); a saved reminder triggers a rebuild and so a new request.
 * SpendingLimits works apart from that: it makes one field per currency, checks all texts together
 * and hands the new map to its save function. Refused input is thrown as ApiErrorDisplay out of
 * the coroutine that perform() runs.
 */
#include "ui/settings/usage_settings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "data/api_error.h"
#include "data/http_api.h"
#include "model/minor_amount.h"
#include "model/records/user.h"
#include "state/desktop/desktop_area.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_text_controller.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/perform.h"
#include "ui/layout/async_content.h"
#include "ui/layout/layout_controls.h"
#include "ui/settings/settings_metrics.h"
#include "ui/settings/settings_rules.h"

namespace kivora {

namespace {

const SettingsMetrics& sm = kSettingsMetrics;

PageFrame::Options usageFrame() {
  PageFrame::Options options;
  options.subtitleKey = QStringLiteral("usageHint");
  options.maxWidth = sm.widePanelWidth;
  return options;
}

// A limit of 45 opens the prompt with "45"; a limit that is not a number opens it empty.
PromptOptions reminderPrompt(const Json& limit) {
  PromptOptions options;
  options.initial = limit.is_number() ? QString::number(whole(limit)) : QString();
  return options;
}

// The key is present in both cases, since turning the reminder off has to be said explicitly: 30
// gives {"daily_limit_min": 30}, no minutes gives {"daily_limit_min": null}.
Json reminderChange(std::optional<qint64> minutes) {
  Json change = Json::object();
  change["daily_limit_min"] = minutes ? Json(*minutes) : Json(nullptr);
  return change;
}

}  // namespace

// Anything but an object is replaced by an empty one. currencies_ is computed from limits_, not
// from the parameter, which may have been moved from; limits_ must therefore stay declared before
// currencies_ in the class.
SpendingLimits::SpendingLimits(Json limits, OnSave onSave, bool locked, bool decreaseOnly, QWidget* parent)
    : QWidget(parent),
      limits_(limits.is_object() ? std::move(limits) : Json::object()),
      onSave_(std::move(onSave)),
      locked_(locked),
      decreaseOnly_(decreaseOnly),
      currencies_(spendingCurrencies(limits_)) {
  setObjectName(QStringLiteral("spendingLimits"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(sm.blockGap);
  column->addWidget(settingsTitle(settingsText(this, QStringLiteral("spendLimits")), this));
  // The lock takes precedence over `decreaseOnly` in choosing the hint.
  column->addWidget(settingsHint(settingsText(this, locked         ? QStringLiteral("guardian_controls_required")
                                                    : decreaseOnly ? QStringLiteral("spendLimitHint")
                                                                   : QStringLiteral("familySpendHint")),
                                 this));
  auto* fields = new QWidget(this);
  auto* flow = new KWrapLayout(sm.blockGap, sm.blockGap, fields);
  // Every code gets a controller under its own key. saveCaps() depends on this, as it uses the
  // looked-up controller without a null test.
  for (const QString& code : std::as_const(currencies_)) {
    auto* controller = new KTextController(spendingCapText(limits_, code), this);
    KField::Options options;
    options.keyboardType = KKeyboardType::number;
    options.readOnly = locked;
    if (locked) options.suffix = lineIcon(KLineGlyph::lock);
    auto* field = new KField(QString(), controller, options, fields);
    field->setLabelText(code);
    field->setObjectName(QStringLiteral("spend-") + code);
    field->setFixedWidth(sm.capFieldWidth);
    field->setEnabled(!locked);
    flow->addWidget(field);
    controllers_.insert(code, controller);
    fields_.insert(code, field);
  }
  column->addWidget(fields);
  // A locked form gets no save button, so nothing in it starts saveCaps().
  if (!locked) {
    QPointer<SpendingLimits> self(this);
    save_ = new KButton(
        QStringLiteral("save"),
        [self] {
          if (self)
            detach(perform(self, [limits = self.data()] { return limits->saveCaps(); }, true),
                   "spending caps");
        },
        this);
    save_->setObjectName(QStringLiteral("spend-save"));
    column->addWidget(save_, 0, Qt::AlignLeft);
  }
}

// Checks all fields before anything is sent: one refused field stops the whole save, and the
// person's texts stay in the fields.
QCoro::Task<void> SpendingLimits::saveCaps() {
  QStringList texts;
  // Collected in the order of currencies_, because the check receives two parallel lists: the text
  // at index 1 belongs to the currency at index 1.
  for (const QString& code : std::as_const(currencies_)) texts << controllers_.value(code)->text();
  const CapsSave result = saveSpendingCaps(currencies_, texts, limits_, decreaseOnly_);
  if (!result.refusal.isEmpty()) throw ApiErrorDisplay(settingsText(this, result.refusal));
  // The copy lives in the coroutine's frame. If the widget is destroyed during the wait, the
  // function and whatever it captured still exist until the save ends.
  OnSave save = onSave_;
  if (!save) co_return;
  QCoro::Task<void> saving = save(result.map);
  co_await std::move(saving);
}

// Does not call followState(): each build sends a request, so rebuilds are kept to the first one
// here and the one after a saved reminder.
UsageSettings::UsageSettings(SettingsPanelDeps deps, QWidget* parent) : SettingsPanel(std::move(deps), parent) {
  setObjectName(QStringLiteral("usageSettings"));
  rebuild();
}

void UsageSettings::build(QWidget* content, QVBoxLayout* column) {
  HttpApi* api = &deps_.api;
  QPointer<UsageSettings> self(this);
  // A new instance per reload: the document loads again.
  auto* async = new AsyncContent<Json>(
      [api] { return api->request(QStringLiteral("GET"), QStringLiteral("/users/@me/usage")); },
      [self](QWidget* context, const Json& usage) -> QWidget* {
        // The answer may arrive after the panel is gone; then there is no widget to give.
        return self ? self->figures(context, usage) : nullptr;
      },
      false, content);
  async_ = async;
  auto* frame = new PageFrame(QStringLiteral("usage"), {async},
                              usageFrame(),
                              content);
  column->addWidget(frame);
}

// Stores the document before building from it, since editReminder() later reads the limit from
// usage_. A document that is not an object becomes an empty one, so its figures show as 0 and the
// reminder as off.
QWidget* UsageSettings::figures(QWidget* context, const Json& usage) {
  usage_ = usage.is_object() ? usage : Json::object();
  auto* box = new QWidget(context);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(sm.blockGap * 2);
  auto* numbers = new QWidget(box);
  auto* flow = new KWrapLayout(sm.blockGap * 4, sm.blockGap, numbers);
  // Each pair is the label's text key and the document's key. The number is followed by the text
  // for "minutes"; a value that is not a number counts as 0.
  for (const auto& [labelKey, key] : {std::pair{"today", "today_min"}, std::pair{"lastSevenDays", "week_min"}}) {
    auto* figure = new QWidget(numbers);
    auto* lines = new QVBoxLayout(figure);
    lines->setContentsMargins(0, 0, 0, 0);
    const Json& value = field(usage_, key);
    auto* amount = new QLabel(
        QStringLiteral("%1 %2").arg(value.is_number() ? whole(value) : 0).arg(t(QStringLiteral("minutes"))), figure);
    amount->setObjectName(QStringLiteral("usage-") + QLatin1String(key));
    amount->setFont(KivoraTheme::of(box).text.headlineSmall.font());
    lines->addWidget(amount);
    lines->addWidget(settingsHint(t(QLatin1String(labelKey)), figure));
    flow->addWidget(figure);
  }
  column->addWidget(new Panel(numbers, kPanelMetrics.padding, box));

  auto* reminder = new QWidget(box);
  auto* lines = new QVBoxLayout(reminder);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(sm.blockGap);
  lines->addWidget(settingsTitle(t(QStringLiteral("dailyReminder")), reminder));
  lines->addWidget(settingsHint(t(QStringLiteral("breakReminderHint")), reminder));
  const Json& limit = field(usage_, "daily_limit_min");
  auto* current = new QLabel(limit.is_number() ? QStringLiteral("%1 %2").arg(whole(limit)).arg(t(QStringLiteral("minutes")))
                                               : t(QStringLiteral("off")),
                             reminder);
  current->setObjectName(QStringLiteral("usage-reminder"));
  lines->addWidget(current);
  QPointer<UsageSettings> self(this);
  edit_ = new KButton(
      QStringLiteral("edit"),
      [self] {
        if (self)
          detach(perform(self, [usage = self.data()] { return usage->editReminder(); }),
                 "daily reminder");
      },
      secondaryButton(), reminder);
  edit_->setObjectName(QStringLiteral("usage-edit"));
  lines->addWidget(edit_, 0, Qt::AlignLeft);
  column->addWidget(new Panel(reminder, kPanelMetrics.padding, box));
  return box;
}

// The panel can be destroyed while the prompt or the save is pending, so after each wait the code
// tests `self` before it touches a member.
QCoro::Task<void> UsageSettings::editReminder() {
  QPointer<UsageSettings> self(this);
  // A copy, not a reference: usage_ can be replaced while the prompt is open, and the input is
  // checked against the limit the person was shown.
  const Json limit = field(usage_, "daily_limit_min");
  QCoro::Task<std::optional<QString>> asking = prompt(this, QStringLiteral("dailyReminder"), reminderPrompt(limit));
  std::optional<QString> typed = co_await std::move(asking);
  // No value means the prompt gave no answer, and nothing changes. An empty text is still an
  // answer and goes on to parseReminder().
  if (!typed || !self) co_return;
  const std::optional<User>& user = self->deps_.session.user();
  // With no user known, the teen rules apply, the stricter case.
  const ReminderInput input = parseReminder(*typed, !user || user->teen(), limit);
  if (!input.refusal.isEmpty()) throw ApiErrorDisplay(self->t(input.refusal));
  QCoro::Task<void> saving = self->deps_.desktop.updateSettings(reminderChange(input.minutes));
  co_await std::move(saving);
  if (!self) co_return;
  // The new limit is not written into usage_; the rebuild requests the document again, so the
  // label shows the stored value.
  ++self->reload_;
  self->rebuild();
}

}  // namespace kivora
