#pragma once
// What the sign-in page shows in each step and how it checks and sends its
// form, as plain functions so that every rule is tested without a screen.
// Validators answer the text key of their error, or nothing when the value
// passes.
#include <QDate>
#include <QString>
#include <array>
#include <optional>
#include "model/json.h"

namespace kivora {

// The parts of the form shown in one step, top to bottom.
struct SignInParts {
  bool google = false;  // the outlined provider button and its divider
  bool email = false;
  bool password = false;
  bool profile = false;  // username, birth date, country, terms, legal links
  bool displayName = false;
  bool digits = false;  // the six verification boxes
  bool code = false;
  bool socialWait = false;  // the thinking mascot and a progress bar
  bool guardian = false;    // the happy mascot and the help button
  bool mainButton = false;
  bool loginLinks = false;  // QR sign-in, forgotten password, create account
  bool back = false;
};

SignInParts signInParts(const QString& mode);
QString signInTitleKey(const QString& mode);
QString signInHintKey(const QString& mode);
// Empty where the step has no main button.
QString signInButtonKey(const QString& mode);

std::optional<QString> signInEmailError(const QString& text);
std::optional<QString> signInPasswordError(const QString& mode, const QString& text);
std::optional<QString> signInUsernameError(const QString& text);
std::optional<QString> signInDisplayNameError(const QString& text);
std::optional<QString> signInRequiredError(const QString& text);

// The country code a system locale tag ("pt_BR", "de-DE", "ZR") stands for,
// with withdrawn codes mapped to their successors; "US" when the tag names
// no country.
QString signInCountryForLocale(const QString& localeTag);

// Everything typed into the form.
struct SignInForm {
  QString email;
  QString password;
  QString username;
  QString displayName;
  std::optional<QDate> birth;
  QString country;
  QString code;
  std::array<QString, 6> digits;
  bool termsAccepted = false;
};

// The fields of a new profile: "username", "birthdate", "country" and
// "accept_terms".
Json signInProfileFields(const SignInForm& form);
// Whether a profile step may be sent: the terms are accepted and a birth
// date was chosen.
bool signInProfileComplete(const SignInForm& form);

// What one submission sends: an `auth` mode and body, or (social profile)
// the extra fields of one more social poll.
struct SignInSubmission {
  enum class Kind { auth, socialPoll } kind = Kind::auth;
  QString authMode;
  Json body = Json::object();
};

// None for a step that sends nothing.
std::optional<SignInSubmission> signInSubmission(const QString& mode, const SignInForm& form, const QString& language,
                                                 const QString& verifyTicket, const QString& mfaChallenge);

// The language entries of the picker: "auto" first, then the given list,
// or the built-in three when it is empty.
struct SignInLanguage {
  QString code;
  QString name;
};
QList<SignInLanguage> signInLanguages(const QList<SignInLanguage>& available, const QString& automaticLabel);
// The entry selected for a saved choice: the choice when it is listed, else
// "auto".
QString signInSelectedLanguage(const QList<SignInLanguage>& entries, const std::optional<QString>& saved);

}  // namespace kivora
