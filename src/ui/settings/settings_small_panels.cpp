/*
 * Builds the accessibility, streamer, language and about panels, and the text-size chooser as a
 * free function. Each constructor names its panel, subscribes to what it shows and then calls
 * rebuild(); build() fills the content from the state of that moment. A control's callback does
 * not edit the panel: it saves a setting, calls a function from the deps or moves the navigation.
 * Asynchronous actions go through perform() and detach(), so the click handler returns without
 * waiting for them.
 */
#include "ui/settings/settings_small_panels.h"

#include "model/async/detach.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "data/client_version.h"
#include "model/build_settings.h"
#include "services/desktop/desktop_updater_interface.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "ui/brand/brand.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_button.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"
#include "ui/settings/settings_metrics.h"
#include "ui/settings/settings_rules.h"
#include "ui/updates/update_progress_panel.h"

namespace kivora {

namespace {

const SettingsMetrics& pm = kSettingsMetrics;

// Installs the layout on `box`, which then owns it, so `box` must not have a layout yet. The
// margins are zero because the Panel around the box is given the padding.
QVBoxLayout* cardColumn(QWidget* box) {
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(pm.blockGap);
  return column;
}

}  // namespace

// `parent` serves twice, for looking up the title text and as the owner of the box. The row's
// callback keeps a pointer to the desktop area, which must therefore outlive the returned widget.
QWidget* textSizeChooser(SettingsPanelDeps& deps, QWidget* parent) {
  auto* box = new QWidget(parent);
  QVBoxLayout* column = cardColumn(box);
  column->addWidget(settingsTitle(settingsText(parent, QStringLiteral("fontSize")), box));
  // Each key is the value handed to setTextSize(), each value the text key of its label.
  OrderedMap<QString, QString> sizes;
  sizes.insert(QStringLiteral("small"), QStringLiteral("textSize_small"));
  sizes.insert(QStringLiteral("normal"), QStringLiteral("textSize_normal"));
  sizes.insert(QStringLiteral("large"), QStringLiteral("textSize_large"));
  sizes.insert(QStringLiteral("system"), QStringLiteral("textSize_system"));
  DesktopArea* desktop = &deps.desktop;
  auto* row = new ChoiceRow(
      QStringLiteral("fontSize"), desktop->textSize(), sizes,
      [desktop, box](const QString& size) {
        // Compared with the size at the time of the click, not the one the row was built with, so
        // picking the current size starts no save.
        if (size.isEmpty() || size == desktop->textSize()) return;
        detach(perform(box, [desktop, size] { return desktop->setTextSize(size); }),
               "text size");
      },
      true, box);
  row->setObjectName(QStringLiteral("settings-text-size"));
  column->addWidget(row);
  return box;
}

// rebuild() is called here and not left to the base constructor, where a virtual call to build()
// would not yet reach this class. The same holds for the other panels.
AccessibilitySettings::AccessibilitySettings(SettingsPanelDeps deps, QWidget* parent)
    : SettingsPanel(std::move(deps), parent) {
  setObjectName(QStringLiteral("accessibilitySettings"));
  followState();
  rebuild();
}

void AccessibilitySettings::build(QWidget* content, QVBoxLayout* outer) {
  const Json& settings = deps_.desktop.settings();
  auto* box = new QWidget(content);
  QVBoxLayout* column = cardColumn(box);
  // Each switch saves an object with just its own key, such as {"reduce_motion": true}, so one
  // switch never sends the other's value.
  auto* motion = new ToggleRow(
      QStringLiteral("reduceMotion"), isTrue(settings, "reduce_motion"), true,
      [this](bool on) { save(Json{{"reduce_motion", on}}); }, std::nullopt, box);
  motion->setObjectName(QStringLiteral("settings-reduce-motion"));
  column->addWidget(motion);
  auto* contrast = new ToggleRow(
      QStringLiteral("highContrast"), isTrue(settings, "high_contrast"), true,
      [this](bool on) { save(Json{{"high_contrast", on}}); }, std::nullopt, box);
  contrast->setObjectName(QStringLiteral("settings-high-contrast"));
  column->addWidget(contrast);
  column->addWidget(textSizeChooser(deps_, box));
  outer->addWidget(new Panel(box, kPanelMetrics.padding, content));
}

StreamerSettings::StreamerSettings(SettingsPanelDeps deps, QWidget* parent) : SettingsPanel(std::move(deps), parent) {
  setObjectName(QStringLiteral("streamerSettings"));
  followState();
  rebuild();
}

// Every build makes a new row and points toggle_ at it, so a pointer taken from toggle() should
// not be kept across a rebuild.
void StreamerSettings::build(QWidget* content, QVBoxLayout* outer) {
  toggle_ = new ToggleRow(
      QStringLiteral("streamer"), deps_.desktop.streamer(), true,
      [this](bool on) { save(Json{{"streamer_mode", on}}); }, QStringLiteral("streamerHint"), content);
  toggle_->setObjectName(QStringLiteral("settings-streamer"));
  outer->addWidget(new Panel(toggle_, kPanelMetrics.padding, content));
}

LanguageSettings::LanguageSettings(SettingsPanelDeps deps, QWidget* parent) : SettingsPanel(std::move(deps), parent) {
  setObjectName(QStringLiteral("languageSettings"));
  followState();
  rebuild();
}

void LanguageSettings::build(QWidget* content, QVBoxLayout* outer) {
  // A missing callback and a callback that returns no choice both select "auto"; a stored "pt"
  // selects "pt".
  const std::optional<QString> chosen = deps_.languageChoice ? deps_.languageChoice() : std::nullopt;
  const QString selected = chosen ? *chosen : QStringLiteral("auto");
  // Without a `languages` callback the list is empty and the fixed choices remain.
  const OrderedMap<QString, QString> options =
      settingsLanguageOptions(deps_.languages ? deps_.languages() : QList<QPair<QString, QString>>{});
  // The callback holds its own copy of the function and a guarded pointer to the panel, so it can
  // test both before it acts.
  auto choose = deps_.chooseLanguage;
  QPointer<LanguageSettings> self(this);
  choice_ = new ChoiceRow(
      QStringLiteral("language"), selected, options,
      [self, choose, selected](const QString& code) {
        // `selected` is the value this row was built with; picking it again does nothing.
        if (!self || !choose || code.isEmpty() || code == selected) return;
        // "auto" exists just as a row value. It is handed on as no choice, the reverse of the
        // mapping above: "ja" passes "ja", "auto" passes an empty optional.
        std::optional<QString> next;
        if (code != QLatin1String("auto")) next = code;
        detach(perform(self, [choose, next] { return choose(next); }), "language choice");
      },
      true, content);
  choice_->setObjectName(QStringLiteral("settings-language"));
  outer->addWidget(new Panel(choice_, kPanelMetrics.padding, content));
}

// Keeps a reference to the updater, which must outlive the panel. This panel rebuilds on updater
// notices and text changes and does not call followState().
AboutSettings::AboutSettings(SettingsPanelDeps deps, DesktopUpdater& updater, std::function<bool()> inCall,
                             std::function<QCoro::Task<void>()> runUpdate, QWidget* parent)
    : SettingsPanel(std::move(deps), parent),
      updater_(updater),
      inCall_(std::move(inCall)),
      runUpdate_(std::move(runUpdate)) {
  setObjectName(QStringLiteral("aboutSettings"));
  // A rebuild is what swaps the check button for the progress panel, and back, when the updater's
  // stage changes.
  connect(&updater_, &DesktopUpdater::notified, this, &SettingsPanel::scheduleRebuild);
  if (deps_.texts.follow) deps_.texts.follow(this, [this] { scheduleRebuild(); });
  rebuild();
}

// A platform word "linux" would end the line as "Linux". The empty test is needed because
// platform[0] is out of range on an empty string.
QString AboutSettings::versionLine() const {
  QString platform = platformWord();
  if (!platform.isEmpty()) platform[0] = platform[0].toUpper();
  return t(QStringLiteral("version")) + QLatin1Char(' ') + clientVersion() + QStringLiteral(" \u00B7 ") + platform;
}

void AboutSettings::build(QWidget* content, QVBoxLayout* outer) {
  auto* box = new QWidget(content);
  QVBoxLayout* column = cardColumn(box);
  column->addWidget(new Brand(pm.brandSize, false, box), 0, Qt::AlignHCenter);
  column->addWidget(settingsHint(t(QStringLiteral("byPellam")), box), 0, Qt::AlignHCenter);
  auto* slogan = new QLabel(t(QStringLiteral("slogan")), box);
  slogan->setFont(KivoraTheme::of(box).text.titleLarge.font());
  slogan->setAlignment(Qt::AlignHCenter);
  slogan->setWordWrap(true);
  column->addWidget(slogan);
  auto* version = new QLabel(versionLine(), box);
  version->setObjectName(QStringLiteral("about-version"));
  version->setAlignment(Qt::AlignHCenter);
  version->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(version);
  // Cleared first because just one branch below creates a panel; otherwise progress() would still
  // return the one from the previous build.
  progress_ = nullptr;
  auto run = runUpdate_;
  QPointer<AboutSettings> self(this);
  // Shared by the check button and the progress panel's action; it does nothing once the panel is
  // gone or when no update function was given.
  const auto update = [self, run] {
    if (self && run) detach(perform(self, run), "client update");
  };
  // Other update routes get no update controls here, just the version line and the buttons below.
  if (clientUpdateRoute(distributionChannel()) == ClientUpdateRoute::backgroundInstaller) {
    if (updater_.stage() == UpdateStage::current) {
      auto* row = new QHBoxLayout;
      row->addWidget(settingsHint(t(QStringLiteral("updateCurrent")), box), 1);
      auto* check = new KButton(QStringLiteral("checkUpdates"), update, secondaryButton(), box);
      check->setObjectName(QStringLiteral("about-check-updates"));
      row->addWidget(check);
      column->addLayout(row);
    } else {
      progress_ = new UpdateProgressPanel(
          updater_, deps_.texts, [](const KivoraTheme& theme) { return theme.colors.onSurface; }, box);
      UpdatePanelParams params;
      params.onAction = update;
      // Read once per build; without an `inCall` function it counts as not in a call.
      params.inCall = inCall_ && inCall_();
      params.actionKey = QStringLiteral("clientUpdateAction");
      progress_->setParams(params);
      column->addWidget(progress_);
    }
  }
  auto* buttons = new QHBoxLayout;
  // One id serves as the button's text key, the section to open and the end of the object name:
  // "news" gives "about-news".
  for (const char* id : {"news", "help"}) {
    const QString section = QLatin1String(id);
    auto* button = new KButton(
        section,
        [self, section] {
          if (!self) return;
          // The navigation moves first, so that `changed` runs when the new section is already
          // set.
          self->deps_.navigation.openSettings(section);
          if (self->deps_.changed) self->deps_.changed();
        },
        secondaryButton(), box);
    button->setObjectName(QStringLiteral("about-") + section);
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  column->addLayout(buttons);
  outer->addWidget(new Panel(box, kPanelMetrics.padding, content));
}

}  // namespace kivora
