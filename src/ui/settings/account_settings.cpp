/*
 * Builds the account page from the session's user record and runs the requests that change the
 * account. The base panel's rebuild reaches build, which stacks a desktop or phone block, the
 * set-up and recovery code cards while setup_ and codes_ hold values, and the deletion card. Each
 * action button starts one of the coroutines, which ask for input where they need it, send a
 * request, then change the panel's fields and rebuild or read the profile again. The panel may be
 * destroyed while a coroutine waits, so they hold a QPointer to it and check that before touching
 * members after a wait.
 */
#include "ui/settings/account_settings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "data/http_api.h"
#include "model/records/user.h"
#include "platform/preferences.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/avatar.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_qr_code.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"
#include "ui/settings/settings_metrics.h"
#include "ui/settings/settings_rules.h"

namespace kivora {

namespace {

const SettingsMetrics& am = kSettingsMetrics;

// Used for the set-up secret and the recovery codes, which the user has to carry elsewhere. Plain
// text keeps QLabel from reading characters in a reply as markup.
QLabel* selectableText(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Must come after setTextInteractionFlags, which sets a focus policy of its own; the other way
  // round, the label could not be reached with Tab and keyboard selection would be lost to
  // keyboard users.
  label->setFocusPolicy(Qt::StrongFocus);
  return label;
}

// Names and addresses are typed by users, so the format is fixed to plain text; QLabel's automatic
// detection would render a name holding tags as rich text.
QLabel* valueText(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(KivoraTheme::of(parent).text.bodyLarge.font());
  return label;
}

// One row of the desktop block: the label over its value, the action at
// the end.
QWidget* accountRow(const QString& label, const std::optional<QString>& value, QWidget* action, QWidget* parent,
                    QLabel** valueLabel = nullptr) {
  auto* row = new QWidget(parent);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, am.blockGap, 0, am.blockGap);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new QLabel(label, row);
  QFont small = KivoraTheme::of(parent).text.labelMedium.font();
  small.setWeight(QFont::DemiBold);
  title->setFont(small);
  setThemedTextColor(title, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  texts->addWidget(title);
  // A missing or empty value leaves the title alone in the row, as the two-step row does by
  // passing nullopt.
  if (value && !value->isEmpty()) {
    QLabel* shown = valueText(*value, row);
    texts->addWidget(shown);
    if (valueLabel) *valueLabel = shown;
  }
  // The stretch of 1 gives the texts all the spare width, which keeps the action at the far end
  // whatever the length of the value.
  line->addLayout(texts, 1);
  if (action) line->addWidget(action, 0, Qt::AlignVCenter);
  return row;
}

Avatar::Options avatarOptions(QString image) {
  Avatar::Options options;
  options.image = std::move(image);
  return options;
}

// Request bodies are made outside the coroutines: GCC 12 miscompiles a
// braced list in one.
Json oneField(const char* key, const QString& value) {
  Json body = Json::object();
  // toStdString encodes as UTF-8, the encoding JSON strings need, so codes and passwords with
  // other characters than ASCII keep their content.
  body[key] = value.toStdString();
  return body;
}

// Only the deletion prompt uses these options; the email and code prompts pass none.
PromptOptions passwordPrompt() {
  PromptOptions options;
  options.password = true;
  return options;
}

}  // namespace

// The widget is fixed to the square that sizeHint reports, and paintEvent computes from size_ and
// not from the current rectangle, so the two must stay equal.
SetupQrCode::SetupQrCode(const QString& text, int size, QWidget* parent) : QWidget(parent), text_(text), size_(size) {
  setFixedSize(size, size);
  // The code carries the set-up secret: drawn, never named to assistive
  // technology.
  setAccessibleName(QString());
}

void SetupQrCode::paintEvent(QPaintEvent*) {
  const KivoraTheme& theme = KivoraTheme::of(this);
  QPainter p(this);
  // Filled first, so the quiet border that scanners need around the code has the surface colour
  // too.
  p.fillRect(rect(), theme.colors.surface);
  const QrModules modules = qrModules(text_);
  // Without modules, or when a module would get no whole pixel, the plain surface is all that is
  // shown. Both returns come before the geometry, which needs positive numbers.
  if (modules.width == 0) return;
  const int pixels = qrModulePixels(modules.width, size_);
  if (pixels == 0) return;
  // The side counts the quiet border twice, and the origin centres that square and then steps over
  // the border to the first module. If size_ were 200 with 25 modules, 5 pixels each and a border
  // of 4, side would be 33 * 5 = 165 and origin 17 + 20 = 37. Whole pixels keep the module edges
  // sharp.
  const int side = (modules.width + 2 * kQrQuietModules) * pixels;
  const int origin = (size_ - side) / 2 + kQrQuietModules * pixels;
  for (int y = 0; y < modules.width; ++y)
    for (int x = 0; x < modules.width; ++x)
      if (modules.at(x, y)) p.fillRect(origin + x * pixels, origin + y * pixels, pixels, pixels, theme.colors.onSurface);
}

AccountSettings::AccountSettings(SettingsPanelDeps deps, QWidget* parent) : SettingsPanel(std::move(deps), parent) {
  setObjectName(QStringLiteral("accountSettings"));
  // The form is chosen once, from the window's width at construction; a later resize does not
  // switch it. Without a parent the width counts as desktopFrom, which is not below the limit, so
  // the desktop form is used. It has to be set before rebuild, because build reads it.
  phone_ = (parent && parent->window() ? parent->window()->width() : kSettingsMetrics.desktopFrom) <
           kSettingsMetrics.desktopFrom;
  followState();
  rebuild();
}

// Makes a button for one of the member coroutines. The label key also forms the object name, so
// "verify" gives "account-verify", and renaming a key renames the widget. The success flag is
// handed on to perform, while secondary picks the button's look only.
KButton* AccountSettings::action(const QString& labelKey, QCoro::Task<void> (AccountSettings::*run)(), bool success,
                                 bool secondary, QWidget* parent) {
  QPointer<AccountSettings> self(this);
  auto* button = new KButton(
      labelKey,
      [self, run, success] {
        // The click handler returns at once and the work goes on detached, so the panel can
        // disappear before or during it. This check covers the time before; the coroutine's own
        // QPointer covers the rest.
        if (!self) return;
        detach(perform(self, [panel = self.data(), run] { return (panel->*run)(); }, success), "account action");
      },
      secondary ? secondaryButton() : KButton::Options{}, parent);
  button->setObjectName(QStringLiteral("account-") + labelKey);
  return button;
}

// The order of the body is the order on the page. The set-up and codes cards depend only on their
// optionals, so a method that changes setup_ or codes_ must rebuild for the change to show.
void AccountSettings::build(QWidget* content, QVBoxLayout* column) {
  QList<QWidget*> body;
  body << (phone_ ? phoneBlock(content) : desktopBlock(content));
  if (setup_) body << setupCard(content);
  if (codes_) body << codesCard(content);
  body << deletionCard(content);
  PageFrame::Options options;
  options.maxWidth = phone_ ? am.phoneAccountWidth : am.panelMaxWidth;
  options.showTitle = phone_;
  column->addWidget(new PageFrame(QStringLiteral("myAccount"), body, options, content));
}

QWidget* AccountSettings::desktopBlock(QWidget* parent) {
  const std::optional<User>& user = deps_.session.user();
  // With nobody signed in, an empty object stands in for the record, so the lookups below need no
  // test of their own for a missing user.
  const Json record = user ? user->json() : Json::object();
  const bool streamer = deps_.desktop.streamer();
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(settingsTitle(t(QStringLiteral("accountInformation")), box));
  QPointer<AccountSettings> self(this);
  // Moves to another settings section in two steps: the navigation state is changed first, then
  // the host is told through changed, which may be unset. The lambda is copied into button
  // handlers, hence the QPointer and not a plain this.
  const auto openSection = [self](const QString& id) {
    if (!self) return;
    self->deps_.navigation.openSettings(id);
    if (self->deps_.changed) self->deps_.changed();
  };
  auto* editName = new KButton(QStringLiteral("edit"), [openSection] { openSection(QStringLiteral("profile")); }, box);
  editName->setObjectName(QStringLiteral("account-edit-name"));
  column->addWidget(accountRow(t(QStringLiteral("displayName")), user ? user->name() : QString(), editName, box));
  column->addWidget(
      accountRow(t(QStringLiteral("username")), QStringLiteral("@") + stringAt(record, "username"), nullptr, box));
  auto* toggleEmail = new KButton(
      emailShown_ ? QStringLiteral("hideEmail") : QStringLiteral("showEmail"),
      [self] {
        if (!self) return;
        // The choice is kept on the panel and not in the button, so it survives the rebuild that
        // makes a new button with the opposite label.
        self->emailShown_ = !self->emailShown_;
        self->scheduleRebuild();
      },
      secondaryButton(), box);
  toggleEmail->setObjectName(QStringLiteral("account-email-toggle"));
  // In streamer mode the button is disabled, and the same flag goes into accountEmailText below,
  // so both have to follow the one value read at the top.
  toggleEmail->setEnabled(!streamer);
  column->addWidget(
      accountRow(t(QStringLiteral("email")), accountEmailText(record, emailShown_, streamer), toggleEmail, box, &email_));
  column->addWidget(settingsDivider(box));
  column->addWidget(settingsTitle(t(QStringLiteral("passwordAndSecurity")), box));
  // Eight bullets are a fixed placeholder; they say nothing about the length of the real password.
  column->addWidget(accountRow(t(QStringLiteral("password")), QString(8, QChar(0x2022)),
                               action(QStringLiteral("edit"), &AccountSettings::resetPassword, true, false, box), box));
  // The flag comes from the profile last read, so exactly one of the two actions is offered, and
  // the row changes only when a newer profile has arrived and the block is built again.
  const bool mfa = isTrue(field(record, "flags"), "mfa_enabled");
  column->addWidget(accountRow(t(QStringLiteral("twoFactor")), std::nullopt,
                               mfa ? action(QStringLiteral("disable2fa"), &AccountSettings::disableTwoStep, false,
                                            false, box)
                                   : action(QStringLiteral("enable2fa"), &AccountSettings::startSetup, false, false,
                                            box),
                               box));
  KivoraTile::Options tile;
  tile.trailing = new KAdaptiveIcon(lineIcon(KLineGlyph::chevronRight), std::nullopt, std::nullopt, QString(), box);
  tile.onTap = [openSection] { openSection(QStringLiteral("sessions")); };
  auto* sessions = new KivoraTile(settingsTitle(t(QStringLiteral("sessions")), box), tile, box);
  sessions->setObjectName(QStringLiteral("account-sessions"));
  column->addWidget(sessions);
  return new Panel(box, kPanelMetrics.padding, parent);
}

QWidget* AccountSettings::phoneBlock(QWidget* parent) {
  const std::optional<User>& user = deps_.session.user();
  const Json record = user ? user->json() : Json::object();
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(am.blockGap);
  auto* who = new QHBoxLayout;
  who->addWidget(new Avatar(user ? user->name() : QString(), am.phoneAvatar,
                            avatarOptions(stringAt(record, "avatar_url")), box));
  auto* names = new QVBoxLayout;
  auto* name = new QLabel(user ? user->name() : QString(), box);
  name->setFont(KivoraTheme::of(box).text.titleLarge.font());
  names->addWidget(name);
  names->addWidget(settingsHint(QStringLiteral("@") + stringAt(record, "username"), box));
  who->addLayout(names, 1);
  column->addLayout(who);
  column->addWidget(settingsDivider(box));
  column->addWidget(settingsHint(t(QStringLiteral("email")), box));
  // The phone form has no show or hide button, so emailShown_ plays no part here. The label still
  // goes into email_, which lets emailValue serve both forms.
  email_ = valueText(accountPhoneEmailText(record, deps_.desktop.streamer()), box);
  column->addWidget(email_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(action(QStringLiteral("resetPassword"), &AccountSettings::resetPassword, true, true, box));
  buttons->addWidget(action(QStringLiteral("enable2fa"), &AccountSettings::startSetup, false, true, box));
  if (isTrue(field(record, "flags"), "mfa_enabled"))
    buttons->addWidget(action(QStringLiteral("disable2fa"), &AccountSettings::disableTwoStep, true, true, box));
  buttons->addStretch(1);
  column->addLayout(buttons);
  return new Panel(box, kPanelMetrics.padding, parent);
}

// Needs a value in setup_, which build checks before calling. The picture and the text below it
// come from the same reply, so an authenticator app can scan the one or be given the other by
// hand.
QWidget* AccountSettings::setupCard(QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("account-setup"));
  auto* column = new QVBoxLayout(box);
  column->setSpacing(am.blockGap);
  auto* code = new SetupQrCode(stringAt(*setup_, "otpauth_url"), am.qrSize, box);
  code->setObjectName(QStringLiteral("account-setup-qr"));
  column->addWidget(code, 0, Qt::AlignLeft);
  QLabel* secret = selectableText(stringAt(*setup_, "secret"), box);
  secret->setObjectName(QStringLiteral("account-setup-secret"));
  column->addWidget(secret);
  column->addWidget(action(QStringLiteral("verify"), &AccountSettings::confirmSetup, false, false, box), 0,
                    Qt::AlignLeft);
  return new Panel(box, kPanelMetrics.padding, parent);
}

// Gives one code per line: "a1" and "b2" become "a1", a line break and "b2". Without codes the
// result is an empty string.
QString AccountSettings::recoveryText() const { return codes_ ? codes_->join(QLatin1Char('\n')) : QString(); }

// The codes live only in this panel's codes_; a newly made panel starts without them and shows no
// such card.
QWidget* AccountSettings::codesCard(QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("account-codes"));
  auto* column = new QVBoxLayout(box);
  column->setSpacing(am.blockGap);
  column->addWidget(settingsTitle(t(QStringLiteral("recoveryCodes")), box));
  QLabel* codes = selectableText(recoveryText(), box);
  codes->setObjectName(QStringLiteral("account-codes-text"));
  column->addWidget(codes);
  // The handler captures its own copy of the text, so copying needs neither the panel nor codes_
  // to be there still.
  const QString joined = recoveryText();
  auto* copy = new KButton(
      QStringLiteral("copy"),
      [joined] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(joined);
      },
      secondaryButton(), box);
  copy->setObjectName(QStringLiteral("account-copy"));
  column->addWidget(copy, 0, Qt::AlignLeft);
  return new Panel(box, kPanelMetrics.padding, parent);
}

// The button sends nothing by itself: deleteAccount first asks for the password, and an empty
// answer ends it.
QWidget* AccountSettings::deletionCard(QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setSpacing(am.blockGap);
  auto* title = new QLabel(t(QStringLiteral("deleteAccount")), box);
  title->setFont(KivoraTheme::of(box).text.titleSmall.font());
  setThemedTextColor(title, [](const KivoraTheme& t) { return t.colors.error; });
  column->addWidget(title);
  column->addWidget(settingsHint(t(QStringLiteral("confirmDelete")), box));
  column->addWidget(action(QStringLiteral("deleteAccount"), &AccountSettings::deleteAccount, false, true, box), 0,
                    Qt::AlignLeft);
  return new Panel(box, kPanelMetrics.padding, parent);
}

// The key ends in the user's id, so accounts sharing one device keep separate marks. Without a
// user, a preferences getter or the preferences themselves, nothing is written.
void AccountSettings::writeMission(bool done) {
  const std::optional<User>& user = deps_.session.user();
  Preferences* preferences = deps_.preferences ? deps_.preferences() : nullptr;
  if (user && preferences) preferences->setBool(QStringLiteral("mission:mfa:") + user->id(), done);
}

QCoro::Task<void> AccountSettings::resetPassword() {
  QPointer<AccountSettings> self(this);
  QCoro::Task<std::optional<QString>> asking = prompt(this, QStringLiteral("email"));
  std::optional<QString> email = co_await std::move(asking);
  // A dismissed prompt gives no value and ends the action silently. The panel is checked here as
  // well, since it may have closed while the prompt was open and deps_ belongs to it.
  if (!email || !self) co_return;
  QCoro::Task<Json> posting =
      self->deps_.api.request(QStringLiteral("POST"), QStringLiteral("/auth/password/forgot"), oneField("email", *email));
  Json reply = co_await std::move(posting);
  Q_UNUSED(reply);
}

QCoro::Task<void> AccountSettings::startSetup() {
  QPointer<AccountSettings> self(this);
  // No prompt comes first, so nothing has been waited for yet and deps_ can be used without a
  // check; after the reply it cannot.
  QCoro::Task<Json> posting = deps_.api.request(QStringLiteral("POST"), QStringLiteral("/auth/mfa/setup"));
  Json reply = co_await std::move(posting);
  if (!self) co_return;
  self->showSetup(reply);
}

void AccountSettings::showSetup(Json reply) {
  // A reply of another shape reads as an empty set-up.
  setup_ = object(reply);
  // setup_ now holds a value whatever the reply was, so the card appears. Starting again replaces
  // the earlier set-up.
  rebuild();
}

QCoro::Task<void> AccountSettings::confirmSetup() {
  QPointer<AccountSettings> self(this);
  QCoro::Task<std::optional<QString>> asking = prompt(this, QStringLiteral("code"));
  std::optional<QString> code = co_await std::move(asking);
  if (!code || !self) co_return;
  QCoro::Task<Json> posting =
      self->deps_.api.request(QStringLiteral("POST"), QStringLiteral("/auth/mfa/enable"), oneField("code", *code));
  // If the request throws, the coroutine ends here: no mission mark is written, and the set-up
  // card stays so that the user can try another code.
  Json reply = co_await std::move(posting);
  if (!self) co_return;
  self->writeMission(true);
  QStringList codes;
  for (const Json& c : field(reply, "recovery_codes")) codes << string(c);
  // Both fields change before the single rebuild, so the codes card takes the place of the set-up
  // card in one step. This also comes before the profile is read, so a failed read cannot keep the
  // codes from being shown.
  self->codes_ = codes;
  self->setup_.reset();
  self->rebuild();
  // The flag moved on the service: the row offers the other action once the
  // account is read again.
  QCoro::Task<void> reading = self->deps_.session.refreshProfile();
  co_await std::move(reading);
}

QCoro::Task<void> AccountSettings::disableTwoStep() {
  QPointer<AccountSettings> self(this);
  QCoro::Task<std::optional<QString>> asking = prompt(this, QStringLiteral("code"));
  std::optional<QString> code = co_await std::move(asking);
  if (!code || !self) co_return;
  QCoro::Task<Json> posting =
      self->deps_.api.request(QStringLiteral("POST"), QStringLiteral("/auth/mfa/disable"), oneField("code", *code));
  Json reply = co_await std::move(posting);
  Q_UNUSED(reply);
  if (!self) co_return;
  // Reached only after the request has returned without throwing, so the mark is not cleared for a
  // refused code.
  self->writeMission(false);
  // The last use of the panel; nothing after the wait touches it, so no further check is needed.
  QCoro::Task<void> reading = self->deps_.session.refreshProfile();
  co_await std::move(reading);
}

QCoro::Task<void> AccountSettings::deleteAccount() {
  QPointer<AccountSettings> self(this);
  QCoro::Task<std::optional<QString>> asking = prompt(this, QStringLiteral("confirmDelete"), passwordPrompt());
  std::optional<QString> password = co_await std::move(asking);
  // Nothing typed, nothing sent.
  if (!password || password->isEmpty() || !self) co_return;
  // Copied out of the panel before the request, because the panel may be gone when it finishes.
  // The sign-out must follow a deletion even then, so there is no check of self after the wait.
  auto logout = self->deps_.logout;
  QCoro::Task<void> deleting = self->deps_.api.deleteIfExists(QStringLiteral("/users/@me"), oneField("password", *password));
  co_await std::move(deleting);
  // Runs only once the deletion has returned; if it throws, the user stays signed in. The callback
  // may be unset.
  if (logout) {
    QCoro::Task<void> leaving = logout(false);
    co_await std::move(leaving);
  }
}

}  // namespace kivora
