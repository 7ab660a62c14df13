#include "ui/sign_in/sign_in_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include "model/async/detach.h"
#include "state/kivora_state.h"
#include "ui/design/kivora_context.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_text_controller.h"
#include "ui/sign_in/sign_in_state_context.h"

namespace kivora {

SignInPage::SignInPage(KivoraState& state, QWidget* parent)
    : QWidget(parent), state_(state), context_(std::make_unique<SignInStateContext>(state)) {
  KivoraContext::provide(this, context_.get());
  email_ = new KTextController({}, this);
  password_ = new KTextController({}, this);
  auto* column = new QVBoxLayout(this);
  KField::Options emailOptions;
  emailOptions.keyboardType = KKeyboardType::email;
  emailOptions.validator = [this](const QString& v) -> std::optional<QString> {
    if (v.contains(QLatin1Char('@'))) return std::nullopt;
    return state_.t(QStringLiteral("email"));
  };
  emailField_ = new KField(QStringLiteral("email"), email_, emailOptions, this);
  KField::Options passwordOptions;
  passwordOptions.password = true;
  passwordOptions.validator = [this](const QString& v) -> std::optional<QString> {
    if (!v.trimmed().isEmpty()) return std::nullopt;
    return state_.t(QStringLiteral("authValidationError"));
  };
  passwordField_ = new KField(QStringLiteral("password"), password_, passwordOptions, this);
  submitButton_ = new KButton(QStringLiteral("login"), [this] { submit(); }, this);
  failure_ = new QLabel(this);
  failure_->setWordWrap(true);
  column->addWidget(emailField_);
  column->addWidget(passwordField_);
  column->addWidget(failure_);
  column->addWidget(submitButton_);
  column->addStretch(1);
  for (KField* f : {emailField_, passwordField_})
    if (auto* line = qobject_cast<QLineEdit*>(f->input())) connect(line, &QLineEdit::returnPressed, this, [this] { submit(); });
  connect(&state_, &KivoraState::notified, this, [this] { rebuild(); });
  rebuild();
}

SignInPage::~SignInPage() = default;

void SignInPage::rebuild() {
  failure_->setText(state_.failure.value_or(QString()));
  failure_->setVisible(state_.failure.has_value());
  submitButton_->setEnabled(!state_.authBusy);
}

void SignInPage::submit() {
  if (state_.authBusy) return;
  const bool emailOk = emailField_->validate();
  const bool passwordOk = passwordField_->validate();
  if (!emailOk || !passwordOk) return;
  Json body = Json::object();
  body["email"] = email_->text().trimmed().toStdString();
  body["password"] = password_->text().toStdString();
  detach(state_.auth(QStringLiteral("login"), std::move(body)), "sign-in");
}

}  // namespace kivora
