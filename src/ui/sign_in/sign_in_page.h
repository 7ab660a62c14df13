#pragma once
// The screen shown while nobody is signed in: sign-in with e-mail and
// password, registration, the e-mail code, the two-step code, password
// reset, the social sign-in (waiting for the browser, then the missing
// profile fields), the guardian notice and the choice of language.
//
// The page keeps only what is typed and its timers; the step, the busy flag
// and the failure text live in the state, and the page follows them
// whenever the state notifies. Typed values outlive a change of step (the
// e-mail typed to sign in is still there on the reset step).
#include <QDate>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include "model/async/clock.h"
#include "model/ordered_map.h"
#include "ui/screen_texts.h"
#include "ui/sign_in/sign_in_metrics.h"
#include "ui/sign_in/sign_in_rules.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace kivora {

class AppContext;
class ChoiceRow;
class KAuthLayout;
class KButton;
class KField;
class KLiveText;
class KTextController;
class SessionArea;
class SignInBrandPanel;
class SignInLink;
class VerifyCodeBoxes;

// What the page reads and does beyond the session: the language and its
// choice, the country names, the legal pages and the root's change.
// The references come first and are always given; every other member has an
// initializer, so the shell fills them in one by one after the braces.
struct SignInDeps {
  SessionArea& session;
  ScreenTexts texts;
  Clock& clock;
  // The system's locale tag: the country the form starts with.
  QString deviceLocaleTag;
  // The country names in the current language, in table order.
  std::function<OrderedMap<QString, QString>()> countries = {};
  // The languages the language list offers, and the user's choice among
  // them (none: the automatic one).
  std::function<QList<SignInLanguage>()> languages = {};
  std::function<std::optional<QString>()> savedLanguage = {};
  std::function<QCoro::Task<void>(std::optional<QString> code)> chooseLanguage = {};
  // Opens a legal page of the help site ("terms", "privacy", "guidelines",
  // "minors") in the browser.
  std::function<QCoro::Task<void>(QString page)> openLegalPage = {};
  // The root's change of every area.
  std::function<void()> changed = {};
  // The context the page's controls translate through, made for the page's
  // own subtree (a child of `parent`).
  std::function<AppContext*(QObject* parent)> makeContext = {};
  // The registered QR panel bound to the state (see setQrPanelFactory).
  std::function<QWidget*(std::function<void()> close, QWidget* parent)> qrPanel = {};
};

// What the QR sign-in panel works with: it starts a sign-in at the service,
// polls it on the clock until it is approved or expires, and hands the
// approved session to the session area.
struct QrPanelDeps {
  SessionArea& session;
  ScreenTexts texts;
  Clock& clock;
};

class SignInPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr qint64 socialPollMs = kSignInMetrics.socialPollMs;
  static constexpr qint64 lockTickMs = kSignInMetrics.lockTickMs;

  // The QR sign-in panel belongs to the desktop shell; the shell registers
  // how to make it (given a way to close its dialog), and until it does the
  // page offers no QR sign-in.
  using QrPanelFactory = std::function<QWidget*(QrPanelDeps deps, std::function<void()> close, QWidget* parent)>;
  static void setQrPanelFactory(QrPanelFactory factory);
  static const QrPanelFactory& qrPanelFactory();

  explicit SignInPage(SignInDeps deps, QWidget* parent = nullptr);
  ~SignInPage() override;

  KAuthLayout* authLayout() const { return layout_; }
  // Whether the social poll timer runs.
  bool socialPolling() const { return socialTimer_.active(); }
  // The country code the form sends.
  QString countryCode() const { return country_; }
  std::optional<QDate> birthDate() const { return birth_; }

  // Runs the steps a person takes with the keyboard and the mouse; exposed
  // for the screen renderer and the tests, which press the real buttons.
  void step(const QString& mode);
  void submit();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  void buildProfile();
  void buildCode();
  void buildWaits();
  void buildConflict();
  KButton* mainButton(const QString& key);
  void buildBusyBar();
  void insertAfter(QWidget* before, QWidget* part);
  QWidget* lastOf(std::initializer_list<QWidget*> parts) const;
  void orderTabs();
  void submitOnEnter(KField* field);
  // A validator's text key in the page's language.
  std::optional<QString> translated(const std::optional<QString>& key) const;
  void rebuild();
  void retranslate();
  void rebuildCountries();
  void rebuildLanguages();
  void social();
  void pollTick();
  void chooseBirth();
  void setBirth(const QDate& date);
  void focusFirstInput();
  bool lockRunning() const;
  SignInForm form() const;
  QString formatBirth(const QDate& date) const;

  static QCoro::Task<void> socialTask(QPointer<SignInPage> self, QPointer<SessionArea> session);
  static QCoro::Task<void> pollTask(QPointer<SignInPage> self, QPointer<SessionArea> session);
  static QCoro::Task<void> chooseBirthTask(QPointer<SignInPage> self, QDate initial, QDate latest);

  SignInDeps deps_;
  AppContext* context_;
  KAuthLayout* layout_ = nullptr;
  QWidget* form_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  bool builtLate_ = false;
  SignInBrandPanel* brand_ = nullptr;

  KTextController* email_;
  KTextController* password_;
  KTextController* username_;
  KTextController* displayName_;
  KTextController* birthText_;
  KTextController* code_;
  std::optional<QDate> birth_;
  QString country_;

  QLabel* title_ = nullptr;
  QLabel* hint_ = nullptr;
  KButton* google_ = nullptr;
  QWidget* divider_ = nullptr;
  KField* emailField_ = nullptr;
  KField* passwordField_ = nullptr;
  KField* usernameField_ = nullptr;
  KField* displayNameField_ = nullptr;
  KField* birthField_ = nullptr;
  QWidget* countrySlot_ = nullptr;
  ChoiceRow* countryRow_ = nullptr;
  qint64 countriesFor_ = -1;
  QCheckBox* terms_ = nullptr;
  QLabel* termsText_ = nullptr;
  QWidget* termsRow_ = nullptr;
  QWidget* legalLinks_ = nullptr;
  VerifyCodeBoxes* digits_ = nullptr;
  KField* codeField_ = nullptr;
  QWidget* socialWait_ = nullptr;
  QWidget* guardian_ = nullptr;
  QWidget* failureRow_ = nullptr;
  KLiveText* failureText_ = nullptr;
  QWidget* conflict_ = nullptr;
  QHash<QString, KButton*> mainButtons_;
  QProgressBar* busyBar_ = nullptr;
  QWidget* loginLinks_ = nullptr;
  SignInLink* qrLink_ = nullptr;
  SignInLink* backLink_ = nullptr;
  QWidget* languageSlot_ = nullptr;
  ChoiceRow* languageRow_ = nullptr;
  QList<SignInLanguage> languagesShown_;
  QString languageSelected_;
  QLabel* byLine_ = nullptr;

  QString shownMode_;
  // Steps with every change of the language; what was built for it is
  // built again when it moved on.
  qint64 language_ = 0;
  qint64 shownLanguage_ = -1;
  ScopedTimer socialTimer_;
  ScopedTimer lockTimer_;
  bool pollRunning_ = false;
  bool focusedOnOpen_ = false;
};

}  // namespace kivora
