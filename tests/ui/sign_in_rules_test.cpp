// The sign-in page's rules without a screen: what each step shows, how each
// field is checked, which country a locale stands for and what a submission
// sends.
#include <gtest/gtest.h>
#include "ui/sign_in/sign_in_rules.h"

namespace kivora {
namespace {

// One row of the step table. `mode` is both the input to the four functions under test and the
// suffix of the generated test's name, so it has to stay unique and made of letters, digits or
// underscores, as GoogleTest requires.
struct StepCase {
  const char* mode;
  const char* title;
  const char* hint;
  const char* button;  // "" = no main button
  SignInParts parts;
};

// Sets the flags named by member pointer and leaves the others at the defaults of SignInParts. A
// row therefore lists just what its step shows: parts({&P::guardian, &P::back}) expects those two
// on and relies on the rest starting out false.
SignInParts parts(std::initializer_list<bool SignInParts::*> on) {
  SignInParts p;
  for (auto m : on) p.*m = true;
  return p;
}

class SignInStepTest : public testing::TestWithParam<StepCase> {};

TEST_P(SignInStepTest, ShowsTheStepsOwnParts) {
  const StepCase& c = GetParam();
  const QString mode = QString::fromLatin1(c.mode);
  EXPECT_EQ(signInTitleKey(mode), QLatin1String(c.title));
  EXPECT_EQ(signInHintKey(mode), QLatin1String(c.hint));
  // A null QString and an empty one both equal the empty Latin-1 string, so a step without a main
  // button may return either.
  EXPECT_EQ(signInButtonKey(mode), QLatin1String(c.button));
  const SignInParts got = signInParts(mode);
  const SignInParts& want = c.parts;
  // The flags are compared one by one so that a failure names the part that differs. A flag added
  // to SignInParts needs its own line here, otherwise a wrong value in it passes unnoticed.
  EXPECT_EQ(got.google, want.google);
  EXPECT_EQ(got.email, want.email);
  EXPECT_EQ(got.password, want.password);
  EXPECT_EQ(got.profile, want.profile);
  EXPECT_EQ(got.displayName, want.displayName);
  EXPECT_EQ(got.digits, want.digits);
  EXPECT_EQ(got.code, want.code);
  EXPECT_EQ(got.socialWait, want.socialWait);
  EXPECT_EQ(got.guardian, want.guardian);
  EXPECT_EQ(got.mainButton, want.mainButton);
  EXPECT_EQ(got.loginLinks, want.loginLinks);
  EXPECT_EQ(got.back, want.back);
}

using P = SignInParts;
// The last argument names each test after its mode, which gives
// Steps/SignInStepTest.ShowsTheStepsOwnParts/login instead of a bare index.
INSTANTIATE_TEST_SUITE_P(
    Steps, SignInStepTest,
    testing::Values(
        StepCase{"login", "welcomeBack", "loginHint", "login",
                 parts({&P::google, &P::email, &P::password, &P::mainButton, &P::loginLinks})},
        StepCase{"register", "createAccount", "loginHint", "continue",
                 parts({&P::email, &P::password, &P::profile, &P::displayName, &P::mainButton, &P::back})},
        StepCase{"socialProfile", "createAccount", "loginHint", "continue",
                 parts({&P::profile, &P::mainButton, &P::back})},
        StepCase{"verify", "verifyEmail", "verificationHint", "verify", parts({&P::digits, &P::mainButton, &P::back})},
        StepCase{"mfa", "mfa", "mfaHint", "verify", parts({&P::code, &P::mainButton, &P::back})},
        StepCase{"forgot", "resetPassword", "loginHint", "sendCode", parts({&P::email, &P::mainButton, &P::back})},
        StepCase{"reset", "resetPassword", "loginHint", "continue",
                 parts({&P::email, &P::password, &P::code, &P::mainButton, &P::back})},
        StepCase{"social", "socialWaiting", "loginHint", "", parts({&P::socialWait, &P::back})},
        StepCase{"guardian", "linkGuardian", "guardianRequired", "", parts({&P::guardian, &P::back})},
        // An unknown step reads as the sign-in title and hint but keeps the
        // way back.
        StepCase{"somethingElse", "welcomeBack", "loginHint", "continue", parts({&P::mainButton, &P::back})}),
    [](const testing::TestParamInfo<StepCase>& info) { return std::string(info.param.mode); });

// One value put to one rule. `check` is a std::function so that plain rule functions and the
// closures from password(), which carry a mode as well, fit in the same table.
struct FieldCase {
  const char* name;
  std::function<std::optional<QString>(const QString&)> check;
  QString value;
  const char* error;  // "" = valid
};

class SignInFieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(SignInFieldTest, AnswersTheRulesErrorKey) {
  const FieldCase& c = GetParam();
  const std::optional<QString> got = c.check(c.value);
  // Looks at the first character: for "" that is the terminating zero, so the row expects no
  // error. Any other text is the exact key the rule must return.
  if (*c.error) {
    // Has to be an ASSERT, because the next line dereferences the optional and that is undefined
    // when it is empty.
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, QLatin1String(c.error));
  } else {
    // value_or supplies the unexpected key for the failure message without dereferencing an
    // optional that may be empty.
    EXPECT_FALSE(got.has_value()) << c.name << ": " << got.value_or(QString()).toStdString();
  }
}

// Binds a mode to the two-argument password rule so that it fits FieldCase::check. The mode is
// captured as a QString of its own, since the closure lives on in the table after this call has
// returned.
auto password(const char* mode) {
  return [m = QString::fromLatin1(mode)](const QString& v) { return signInPasswordError(m, v); };
}

// The rows sit on both sides of each limit: a new password takes 10 to 72 characters, a username 3
// to 32 and a display name 1 to 64, while a login password need only be more than blanks. The
// nine-emoji row is the one that proves how length is counted: each emoji takes two UTF-16 units,
// so QString::size() gives 18 and a rule using it would let the value through. "joão" has a valid
// length and fails for its accented letter alone.
INSTANTIATE_TEST_SUITE_P(
    Fields, SignInFieldTest,
    testing::Values(
        FieldCase{"emailWithAt", signInEmailError, "ana@kivora.test", ""},
        FieldCase{"emailWithoutAt", signInEmailError, "ana.kivora.test", "email"},
        FieldCase{"emailEmpty", signInEmailError, "", "email"},
        FieldCase{"loginPasswordNine", password("login"), "123456789", ""},
        FieldCase{"loginPasswordOne", password("login"), "x", ""},
        FieldCase{"loginPasswordBlank", password("login"), "   ", "authValidationError"},
        FieldCase{"registerPasswordNine", password("register"), "123456789", "authPasswordRule"},
        FieldCase{"registerPasswordTen", password("register"), "1234567890", ""},
        FieldCase{"registerPasswordSeventyTwo", password("register"), QString(72, QLatin1Char('a')), ""},
        FieldCase{"registerPasswordSeventyThree", password("register"), QString(73, QLatin1Char('a')),
                  "authPasswordRule"},
        // Ten characters outside the basic plane are ten, not twenty.
        FieldCase{"resetPasswordTenEmoji", password("reset"), QString::fromUtf8("😀😀😀😀😀😀😀😀😀😀"), ""},
        FieldCase{"resetPasswordNineEmoji", password("reset"), QString::fromUtf8("😀😀😀😀😀😀😀😀😀"), "authPasswordRule"},
        FieldCase{"usernameTwo", signInUsernameError, "ab", "authUsernameRule"},
        FieldCase{"usernameThree", signInUsernameError, "abc", ""},
        FieldCase{"usernameHyphen", signInUsernameError, "ana-lu", "authUsernameRule"},
        FieldCase{"usernameUnderscoreDigits", signInUsernameError, "ana_lu_42", ""},
        FieldCase{"usernameTrimmed", signInUsernameError, "  ana_lu  ", ""},
        FieldCase{"usernameThirtyTwo", signInUsernameError, QString(32, QLatin1Char('z')), ""},
        FieldCase{"usernameThirtyThree", signInUsernameError, QString(33, QLatin1Char('z')), "authUsernameRule"},
        FieldCase{"usernameAccent", signInUsernameError, QString::fromUtf8("joão"), "authUsernameRule"},
        FieldCase{"displayNameEmpty", signInDisplayNameError, "   ", "authDisplayNameRule"},
        FieldCase{"displayNameOne", signInDisplayNameError, "A", ""},
        FieldCase{"displayNameSixtyFour", signInDisplayNameError, QString(64, QLatin1Char('n')), ""},
        FieldCase{"displayNameSixtyFive", signInDisplayNameError, QString(65, QLatin1Char('n')), "authDisplayNameRule"},
        FieldCase{"requiredBlank", signInRequiredError, " \t ", "authValidationError"},
        FieldCase{"requiredText", signInRequiredError, " 12 ", ""}),
    [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

struct CountryCase {
  const char* name;
  const char* locale;
  const char* country;
};

class SignInCountryTest : public testing::TestWithParam<CountryCase> {};

// The locale is read as Latin-1, so the byte C7 in the accented row becomes the single letter Ç.
// That makes its region two letters long, and it still has to fall back to US because one of them
// is not ASCII.
TEST_P(SignInCountryTest, MapsTheLocaleToItsCountry) {
  EXPECT_EQ(signInCountryForLocale(QString::fromLatin1(GetParam().locale)), QLatin1String(GetParam().country));
}

// Three groups of rows: separators and suffixes to cut away (pt_BR.UTF-8 gives BR), retired region
// codes replaced by their successors (BU gives MM, TP gives TL), and locales without a usable
// two-letter region, which give US. Case matters for a bare code: "ZR" is taken as a region and
// gives CD, but "zr" gives US. The accented literal is split in two because a hex escape takes in
// every hex digit that follows, and the A would become part of it.
INSTANTIATE_TEST_SUITE_P(
    Countries, SignInCountryTest,
    testing::Values(CountryCase{"brazil", "pt_BR", "BR"}, CountryCase{"hyphen", "de-DE", "DE"},
                    CountryCase{"encoding", "pt_BR.UTF-8", "BR"}, CountryCase{"script", "zh_Hans_CN", "CN"},
                    CountryCase{"noCountry", "en", "US"}, CountryCase{"posix", "C", "US"},
                    CountryCase{"empty", "", "US"}, CountryCase{"region", "es-419", "US"},
                    CountryCase{"zaire", "ZR", "CD"}, CountryCase{"burma", "my_BU", "MM"},
                    CountryCase{"eastGermany", "de_DD", "DE"}, CountryCase{"metropolitanFrance", "fr-FX", "FR"},
                    CountryCase{"eastTimor", "pt_TP", "TL"}, CountryCase{"southYemen", "ar_YD", "YE"},
                    CountryCase{"lowerCaseRegion", "pt_br", "BR"}, CountryCase{"doubledSeparator", "pt__BR", "BR"},
                    CountryCase{"mixedSeparators", "sr-Latn_RS", "RS"},
                    CountryCase{"accentedRegion",
                                "pt_\xC7"
                                "A",
                                "US"},
                    CountryCase{"lowerCaseBareCode", "zr", "US"}, CountryCase{"threeLetterRegion", "en_USA", "US"}),
    [](const testing::TestParamInfo<CountryCase>& info) { return std::string(info.param.name); });

// A complete form whose values are deliberately untidy, with outer spaces and a lower-case
// country, so that the expected bodies show which fields get cleaned up and which go out as they
// are.
SignInForm filledForm() {
  SignInForm f;
  f.email = QStringLiteral("  Ana@Kivora.test ");
  f.password = QStringLiteral(" secret pass ");
  f.username = QStringLiteral(" ana_lu ");
  f.displayName = QStringLiteral("  Ana Lu ");
  f.birth = QDate(2001, 2, 3);
  f.country = QStringLiteral("br");
  // Differs from the joined digit boxes by its inner space, which survives trimming. A body with
  // "123 456" therefore took this field, and one with "123456" took the boxes.
  f.code = QStringLiteral(" 123 456 ");
  f.digits = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
              QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")};
  f.termsAccepted = true;
  return f;
}

// The expected outcome for one mode, always starting from filledForm().
struct SubmissionCase {
  const char* mode;
  const char* authMode;  // "" = a social poll
  const char* body;      // the JSON sent
};

class SignInSubmissionTest : public testing::TestWithParam<SubmissionCase> {};

TEST_P(SignInSubmissionTest, SendsTheStepsBody) {
  const SubmissionCase& c = GetParam();
  // The two tickets have different values so that a step sending the wrong one fails: verify must
  // carry ticket-1 and mfa must carry mfa-ticket-1.
  const auto s = signInSubmission(QString::fromLatin1(c.mode), filledForm(), QStringLiteral("pt"),
                                  QStringLiteral("ticket-1"), QStringLiteral("mfa-ticket-1"));
  // Stops the test here when there is no submission, since the lines below read through the
  // optional.
  ASSERT_TRUE(s.has_value());
  if (*c.authMode) {
    EXPECT_EQ(s->kind, SignInSubmission::Kind::auth);
    EXPECT_EQ(s->authMode, QLatin1String(c.authMode));
  } else {
    EXPECT_EQ(s->kind, SignInSubmission::Kind::socialPoll);
  }
  // Both sides are compared as parsed JSON, so the line break and indentation inside the register
  // row don't matter, but a missing or extra key fails.
  EXPECT_EQ(s->body, Json::parse(c.body));
}

// Besides the spaces, the register row pins two conversions: country "br" goes out as "BR" and the
// date as year-month-day, 2001-02-03. The socialProfile row sends the profile fields without
// display_name, locale, e-mail or password.
INSTANTIATE_TEST_SUITE_P(
    Bodies, SignInSubmissionTest,
    testing::Values(
        // The password goes out exactly as typed; only the e-mail is trimmed.
        SubmissionCase{"login", "login", R"({"email":"Ana@Kivora.test","password":" secret pass "})"},
        SubmissionCase{"register", "register",
                       R"({"email":"Ana@Kivora.test","password":" secret pass ","display_name":"Ana Lu","locale":"pt",
                           "username":"ana_lu","birthdate":"2001-02-03","country":"BR","accept_terms":true})"},
        SubmissionCase{"verify", "verify-email", R"({"ticket":"ticket-1","code":"123456"})"},
        SubmissionCase{"mfa", "mfa", R"({"mfa_ticket":"mfa-ticket-1","code":"123 456"})"},
        SubmissionCase{"forgot", "password/forgot", R"({"email":"Ana@Kivora.test"})"},
        SubmissionCase{"reset", "password/reset",
                       R"({"email":"Ana@Kivora.test","code":"123 456","password":" secret pass "})"},
        SubmissionCase{"socialProfile", "",
                       R"({"username":"ana_lu","birthdate":"2001-02-03","country":"BR","accept_terms":true})"}),
    [](const testing::TestParamInfo<SubmissionCase>& info) {
      std::string n = info.param.mode;
      return n;
    });

// The form is fully filled in on purpose: the missing submission must come from the step itself
// and not from an empty field.
TEST(SignInSubmission, StepsWithoutAFormSendNothing) {
  for (const char* mode : {"social", "guardian", "other"})
    EXPECT_FALSE(signInSubmission(QString::fromLatin1(mode), filledForm(), "en", {}, {}).has_value()) << mode;
}

TEST(SignInSubmission, VerificationSendsOnlyTheFilledBoxesInOrder) {
  SignInForm f = filledForm();
  // The third and sixth boxes are empty. The gap closes up and the order stays, so the code
  // becomes "9876", and a code shorter than six digits still yields a submission.
  f.digits = {QStringLiteral("9"), QStringLiteral("8"), QString(), QStringLiteral("7"), QStringLiteral("6"), QString()};
  const auto s = signInSubmission(QStringLiteral("verify"), f, "en", QStringLiteral("t"), {});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->body["code"], "9876");
}

// Breaks one requirement at a time. The fields are still built from an incomplete form, with ""
// for the date or false for the terms, so a caller has to ask signInProfileComplete separately.
// The untouched form at the end shows that nothing else was holding it back.
TEST(SignInSubmission, ProfileWithoutABirthDateSendsAnEmptyDateAndIsIncomplete) {
  SignInForm f = filledForm();
  f.birth.reset();
  EXPECT_EQ(signInProfileFields(f)["birthdate"], "");
  EXPECT_FALSE(signInProfileComplete(f));
  // Starts again from a full form, so that the terms are the one thing missing in the second half.
  f = filledForm();
  f.termsAccepted = false;
  EXPECT_EQ(signInProfileFields(f)["accept_terms"], false);
  EXPECT_FALSE(signInProfileComplete(f));
  EXPECT_TRUE(signInProfileComplete(filledForm()));
}

// `available` is the list of languages offered, `saved` the stored choice, with nullopt when there
// is none, and `codes` the entries expected in display order.
struct LanguageCase {
  const char* name;
  QList<SignInLanguage> available;
  std::optional<QString> saved;
  QStringList codes;
  const char* selected;
};

class SignInLanguageTest : public testing::TestWithParam<LanguageCase> {};

TEST_P(SignInLanguageTest, ListsAutomaticFirstAndSelectsTheSavedChoice) {
  const LanguageCase& c = GetParam();
  const QList<SignInLanguage> entries = signInLanguages(c.available, QStringLiteral("Automatic"));
  QStringList codes;
  for (const SignInLanguage& e : entries) codes << e.code;
  EXPECT_EQ(codes, c.codes);
  EXPECT_EQ(entries.first().name, QStringLiteral("Automatic"));
  // The selection is made from the entries built above, so a saved code counts only if it is in
  // that list.
  EXPECT_EQ(signInSelectedLanguage(entries, c.saved), QLatin1String(c.selected));
}

// An empty `available` falls back to en, pt and ja, while a non-empty one replaces them entirely.
// That is why a saved "ja" is selected in the second row but gives "auto" in the third, where just
// en and de are offered.
INSTANTIATE_TEST_SUITE_P(
    Languages, SignInLanguageTest,
    testing::Values(LanguageCase{"builtInList", {}, std::nullopt, {"auto", "en", "pt", "ja"}, "auto"},
                    LanguageCase{"savedBuiltIn", {}, QStringLiteral("ja"), {"auto", "en", "pt", "ja"}, "ja"},
                    LanguageCase{"savedNotListed",
                                 {{"en", "English"}, {"de", "Deutsch"}},
                                 QStringLiteral("ja"),
                                 {"auto", "en", "de"},
                                 "auto"},
                    LanguageCase{"savedFromManager",
                                 {{"en", "English"}, {"de", "Deutsch"}},
                                 QStringLiteral("de"),
                                 {"auto", "en", "de"},
                                 "de"}),
    [](const testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivora
