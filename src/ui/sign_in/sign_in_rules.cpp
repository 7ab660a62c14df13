/*
 * Turns the name of a sign-in step, `mode`, into the parts to show, the text keys to label them
 * with and the request to send, and checks single field values on the way. The functions keep no
 * state between calls, so each answer depends on its arguments alone. signInSubmission builds its
 * body without running the validators or signInProfileComplete, so a caller has to ask those
 * first. A step name that no list mentions falls through to the last return of each function.
 */
#include "ui/sign_in/sign_in_rules.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace kivora {

namespace {

// The comparison is exact, case included: "Login" matches nothing and is handled as an unlisted
// step.
bool is(const QString& mode, std::initializer_list<const char*> modes) {
  for (const char* m : modes)
    if (mode == QLatin1String(m)) return true;
  return false;
}

// Code points, so that a name of emoji or CJK counts as people count it.
qsizetype characters(const QString& text) { return text.toUcs4().size(); }

}  // namespace

// A step is the sum of the lines that name it: "reset" gets email, password, code, mainButton and
// back. The last two kinds are set by exclusion, so an unlisted step still shows mainButton and
// back, and nothing else.
SignInParts signInParts(const QString& mode) {
  SignInParts p;
  p.google = is(mode, {"login"});
  p.email = is(mode, {"login", "register", "forgot", "reset"});
  p.password = is(mode, {"login", "register", "reset"});
  p.profile = is(mode, {"register", "socialProfile"});
  p.displayName = is(mode, {"register"});
  p.digits = is(mode, {"verify"});
  p.code = is(mode, {"mfa", "reset"});
  p.socialWait = is(mode, {"social"});
  p.guardian = is(mode, {"guardian"});
  p.mainButton = !is(mode, {"social", "guardian"});
  p.loginLinks = is(mode, {"login"});
  p.back = !p.loginLinks;
  return p;
}

// The final return serves "login" and unlisted steps alike.
QString signInTitleKey(const QString& mode) {
  if (is(mode, {"register", "socialProfile"})) return QStringLiteral("createAccount");
  if (is(mode, {"verify"})) return QStringLiteral("verifyEmail");
  if (is(mode, {"mfa"})) return QStringLiteral("mfa");
  if (is(mode, {"forgot", "reset"})) return QStringLiteral("resetPassword");
  if (is(mode, {"social"})) return QStringLiteral("socialWaiting");
  if (is(mode, {"guardian"})) return QStringLiteral("linkGuardian");
  return QStringLiteral("welcomeBack");
}

// Steps without a hint of their own, such as "register" and "forgot", share the hint of "login".
QString signInHintKey(const QString& mode) {
  if (is(mode, {"verify"})) return QStringLiteral("verificationHint");
  if (is(mode, {"mfa"})) return QStringLiteral("mfaHint");
  if (is(mode, {"guardian"})) return QStringLiteral("guardianRequired");
  return QStringLiteral("loginHint");
}

QString signInButtonKey(const QString& mode) {
  // These two steps must stay the same as those excluded from mainButton in signInParts, or a
  // button would appear without a text.
  if (is(mode, {"social", "guardian"})) return {};
  if (is(mode, {"login"})) return QStringLiteral("login");
  if (is(mode, {"forgot"})) return QStringLiteral("sendCode");
  if (is(mode, {"verify", "mfa"})) return QStringLiteral("verify");
  // Reached by "register", "reset" and "socialProfile".
  return QStringLiteral("continue");
}

std::optional<QString> signInEmailError(const QString& text) {
  // Only the presence of an @ is asked for: "a@" passes, while empty text fails.
  if (text.contains(QLatin1Char('@'))) return std::nullopt;
  return QStringLiteral("email");
}

// The length rule holds only where a password is being set. On login any password that is not
// blank passes, so one of 8 characters can still be tried.
std::optional<QString> signInPasswordError(const QString& mode, const QString& text) {
  if (mode == QLatin1String("login")) {
    if (text.trimmed().isEmpty()) return QStringLiteral("authValidationError");
    return std::nullopt;
  }
  // Counted untrimmed, because signInSubmission sends the password untrimmed too. Ten emoji count
  // as 10 and pass, although QString::size() would say 20.
  const qsizetype n = characters(text);
  if (n < 10 || n > 72) return QStringLiteral("authPasswordRule");
  return std::nullopt;
}

std::optional<QString> signInUsernameError(const QString& text) {
  // Static, so the pattern is built once. Without the anchors a longer text holding three valid
  // characters in a row would match.
  static const QRegularExpression rule(QStringLiteral("^[a-zA-Z0-9_]{3,32}$"));
  // Trimmed as in signInProfileFields, so the text checked is the text sent.
  if (rule.match(text.trimmed()).hasMatch()) return std::nullopt;
  return QStringLiteral("authUsernameRule");
}

std::optional<QString> signInDisplayNameError(const QString& text) {
  // Spaces at the ends do not count, so a name of blanks has length 0 and fails; signInSubmission
  // trims it the same way.
  const qsizetype n = characters(text.trimmed());
  if (n < 1 || n > 64) return QStringLiteral("authDisplayNameRule");
  return std::nullopt;
}

std::optional<QString> signInRequiredError(const QString& text) {
  if (!text.trimmed().isEmpty()) return std::nullopt;
  return QStringLiteral("authValidationError");
}

QString signInCountryForLocale(const QString& localeTag) {
  // The table is consulted once and not followed further, so each value has to be a current code
  // itself.
  static const QHash<QString, QString> withdrawn{{"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"},
                                                 {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"}};
  // "pt_BR.UTF-8@euro" -> "pt_BR"; then the first two-letter part after the
  // language (a script such as "Hans" is four letters, a region such as
  // "419" is digits and names no single country).
  // Read without regular expressions: this runs at every start, and the
  // first match would compile the expression engine's code (half a MiB of
  // it) for two plain checks.
  const QString tag = localeTag.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
  // Both separators may occur in one tag: "zh-Hans_CN" becomes "zh", "Hans", "CN". Empty parts are
  // dropped, so "_BR" is left as the single part "BR".
  QStringList parts;
  for (const QString& hyphenated : tag.split(QLatin1Char('-'), Qt::SkipEmptyParts))
    parts += hyphenated.split(QLatin1Char('_'), Qt::SkipEmptyParts);
  // The size test comes first, since part[0] and part[1] may only be read when both exist. Only
  // ASCII letters count.
  const auto twoLetters = [](const QString& part) {
    const auto letter = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    return part.size() == 2 && letter(part[0]) && letter(part[1]);
  };
  QString country;
  // "pt" alone fails the upper-case test and ends as "US", and so does "C", which is one letter
  // long.
  if (parts.size() == 1 && twoLetters(parts.first()) && parts.first() == parts.first().toUpper()) {
    // A bare upper-case code ("ZR") is a country, not a language.
    country = parts.first();
  }
  // Starts at 1 so that the language is not taken for a country: "de_AT" gives "AT", not "DE". The
  // first match ends the loop.
  for (qsizetype i = 1; i < parts.size() && country.isEmpty(); ++i)
    if (twoLetters(parts[i])) country = parts[i].toUpper();
  if (country.isEmpty()) return QStringLiteral("US");
  // The default argument returns a code that is not in the table unchanged: "de_DD" gives "DE",
  // "pt_BR" gives "BR".
  return withdrawn.value(country, country);
}

Json signInProfileFields(const SignInForm& form) {
  Json fields = Json::object();
  fields["username"] = form.username.trimmed().toStdString();
  // Without a birth date the key is still present, with an empty string; signInProfileComplete is
  // what tells the two cases apart.
  fields["birthdate"] = form.birth ? form.birth->toString(QStringLiteral("yyyy-MM-dd")).toStdString() : std::string();
  fields["country"] = form.country.toUpper().toStdString();
  fields["accept_terms"] = form.termsAccepted;
  return fields;
}

// Username and country are not looked at here; the username has its own validator.
bool signInProfileComplete(const SignInForm& form) { return form.termsAccepted && form.birth.has_value(); }

// Steps that send nothing, "social" and "guardian", and unlisted names end in nullopt. Typed codes
// and the email are trimmed, the password never is, as blanks may belong to it.
std::optional<SignInSubmission> signInSubmission(const QString& mode, const SignInForm& form, const QString& language,
                                                 const QString& verifyTicket, const QString& mfaChallenge) {
  SignInSubmission s;
  const std::string email = form.email.trimmed().toStdString();
  if (mode == QLatin1String("login")) {
    s.authMode = QStringLiteral("login");
    s.body["email"] = email;
    s.body["password"] = form.password.toStdString();
  } else if (mode == QLatin1String("register")) {
    s.authMode = QStringLiteral("register");
    s.body["email"] = email;
    s.body["password"] = form.password.toStdString();
    s.body["display_name"] = form.displayName.trimmed().toStdString();
    s.body["locale"] = language.toStdString();
    const Json profile = signInProfileFields(form);
    // Copied key by key, because assigning the whole object would drop the fields set above.
    // `profile` is a named variable since items() refers to the object it was called on, which
    // must outlive the loop.
    for (const auto& [k, v] : profile.items()) s.body[k] = v;
  } else if (mode == QLatin1String("verify")) {
    s.authMode = QStringLiteral("verify-email");
    s.body["ticket"] = verifyTicket.toStdString();
    QString code;
    // Joined in box order. An empty box adds nothing, so "1", "2", "", "4", "5", "6" is sent as
    // the five characters "12456".
    for (const QString& d : form.digits) code += d;
    s.body["code"] = code.toStdString();
  } else if (mode == QLatin1String("mfa")) {
    s.authMode = QStringLiteral("mfa");
    s.body["mfa_ticket"] = mfaChallenge.toStdString();
    s.body["code"] = form.code.trimmed().toStdString();
  } else if (mode == QLatin1String("forgot")) {
    s.authMode = QStringLiteral("password/forgot");
    s.body["email"] = email;
  } else if (mode == QLatin1String("reset")) {
    s.authMode = QStringLiteral("password/reset");
    s.body["email"] = email;
    s.body["code"] = form.code.trimmed().toStdString();
    s.body["password"] = form.password.toStdString();
  } else if (mode == QLatin1String("socialProfile")) {
    // authMode stays empty for this kind, so a receiver has to look at `kind` before using it.
    s.kind = SignInSubmission::Kind::socialPoll;
    s.body = signInProfileFields(form);
  } else {
    return std::nullopt;
  }
  return s;
}

QList<SignInLanguage> signInLanguages(const QList<SignInLanguage>& available, const QString& automaticLabel) {
  QList<SignInLanguage> out{{QStringLiteral("auto"), automaticLabel}};
  // The built-in entries replace an empty list and are never mixed with a given one.
  if (available.isEmpty()) {
    out.append({QStringLiteral("en"), QStringLiteral("English")});
    out.append({QStringLiteral("pt"), QStringLiteral("Português")});
    out.append({QStringLiteral("ja"), QStringLiteral("日本語")});
  } else {
    out.append(available);
  }
  return out;
}

// The saved code has to match an entry exactly. A saved "fr" that is not in the list gives "auto",
// as does having no saved choice.
QString signInSelectedLanguage(const QList<SignInLanguage>& entries, const std::optional<QString>& saved) {
  if (saved)
    for (const SignInLanguage& e : entries)
      if (e.code == *saved && e.code != QLatin1String("auto")) return e.code;
  return QStringLiteral("auto");
}

}  // namespace kivora
