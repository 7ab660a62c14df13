/*
 * Pictures the sign-in page for each brightness, width, language and step, then the browser
 * approval strip once per brightness. Each picture gets its own fake clock and state, and each
 * sign-in picture its own canned service, so a failure or busy request in one scene does not carry
 * into the next. A scene sets the theme, builds and shows the page, chooses the auth mode, runs
 * the step's preparation, saves the picture and disposes of the state. Preparations type into
 * fields, show a message or submit through the session.
 */
#include "sign_in_screens.h"

#include "picture_steps.h"

#include "canned_service.h"
#include "offline_state.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cstdio>
#include "model/async/detach.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_field.h"
#include "ui/kivora_state_context.h"
#include "ui/shell/screen_deps.h"
#include "ui/sign_in/browser_login_approval.h"
#include "ui/sign_in/sign_in_page.h"

namespace kivora {

namespace {

// Finds the field by its translated label, so the same step works in each language. Fields hidden
// in the current mode are skipped, and a label that matches nothing leaves the page as it was.
void fill(SignInPage& page, const QString& labelKey, const QString& text, KivoraState& state) {
  for (KField* f : page.findChildren<KField*>())
    if (f->labelText() == state.t(labelKey) && f->isVisibleTo(&page))
      if (auto* line = qobject_cast<QLineEdit*>(f->input())) {
        line->setText(text);
        // QLineEdit emits textEdited for a person's typing but not for setText, so it is sent by
        // hand for code that listens only to edits.
        Q_EMIT line->textEdited(text);
      }
}

// Runs the event loop until `done` holds (at most about two seconds).
template <typename Done>
void settle(Done done) {
  // The condition is tested before each round, so one that already holds runs no events. If it
  // never holds, the loop just ends and the picture is taken as things stand.
  for (int i = 0; i < 200 && !done(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct Step {
  const char* name;
  const char* mode;
  // May be empty, so the caller tests it first. It runs once the page is shown and in the step's
  // mode.
  std::function<void(SignInPage&, KivoraState&, FakeClock&)> prepare;
  // The reply the service gives every request of the step; none: it never
  // answers.
  std::optional<int> status = 200;
  const char* body = "{}";
};

// Submits the form the page shows, as its main button does.
void submitShown(KivoraState& state, const QString& mode, Json body) {
  // Not awaited, so the caller decides whether to wait for the reply or picture the form while the
  // request is still open.
  detach(state.session().auth(mode, std::move(body)), "screen submission");
}

}  // namespace

void renderSignInScreens(QApplication& app, const QDir& out) {
  QTemporaryDir dir;
  const QList<Step> steps = {
      {"login", "login",
       [](SignInPage& p, KivoraState& s, FakeClock&) {
         fill(p, QStringLiteral("email"), QStringLiteral("demo@kivora.test"), s);
       }},
      {"login-failed", "login",
       [](SignInPage& p, KivoraState& s, FakeClock&) {
         fill(p, QStringLiteral("email"), QStringLiteral("demo@kivora.test"), s);
         fill(p, QStringLiteral("password"), QStringLiteral("wrong password"), s);
         // The message is put in directly and no request is sent, so the canned reply plays no
         // part in this step.
         s.session().showFailure(s.t(QStringLiteral("authInvalidCredentials")));
       }},
      {"register", "register",
       [](SignInPage& p, KivoraState& s, FakeClock&) {
         fill(p, QStringLiteral("email"), QStringLiteral("ana@kivora.test"), s);
         fill(p, QStringLiteral("password"), QStringLiteral("short"), s);
         fill(p, QStringLiteral("username"), QStringLiteral("ana-lu"), s);
         // Goes through the page's own submit, unlike the steps that call the session directly, so
         // the picture shows how the page itself takes these values.
         p.submit();
       }},
      {"verify", "verify", {}},
      {"mfa-locked", "mfa",
       [](SignInPage&, KivoraState& s, FakeClock&) {
         submitShown(s, QStringLiteral("mfa"), Json{{"mfa_ticket", "t"}, {"code", "000000"}});
         // Without this wait the picture could catch the form still busy instead of the locked
         // answer given below.
         settle([&s] { return !s.session().authBusy(); });
       },
       429, R"({"error": {"code": "mfa_locked", "message": "Too many wrong codes.", "retry_after": 1799}})"},
      {"reset", "reset",
       [](SignInPage&, KivoraState& s, FakeClock&) { s.session().showFailure(s.t(QStringLiteral("resetSent"))); }},
      {"social", "social", {}},
      {"guardian", "guardian", {}},
      {"busy", "login",
       [](SignInPage&, KivoraState& s, FakeClock&) {
         // No wait here: the step has no status, so the service never answers and the form stays
         // busy for the picture.
         submitShown(s, QStringLiteral("login"), Json{{"email", "demo@kivora.test"}, {"password", "secret"}});
       },
       std::nullopt},
  };
  struct Width {
    const char* name;
    int width;
    bool phone;
  };
  // The tag sets the state's language; the code picks the theme and names the files.
  struct Language {
    const char* tag;
    const char* code;
  };
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const char* bname = b == Brightness::dark ? "dark" : "light";
    for (Width w : {Width{"desktop", 1280, false}, Width{"narrow", 820, false}, Width{"phone", 390, true}}) {
      for (Language lang : {Language{"en-US", "en"}, Language{"pt-BR", "pt"}, Language{"ja-JP", "ja"}}) {
        // Every step in English; the other languages show their longest step.
        for (const Step& step : steps) {
          // English takes all nine steps and the other two languages one each: 11 pictures a
          // width, 66 over three widths and two brightnesses.
          if (QLatin1String(lang.code) != QLatin1String("en") && QLatin1String(step.name) != QLatin1String("register"))
            continue;
          // The clock and service are declared before the state that uses them, so they are
          // destroyed after it.
          FakeClock clock;
          CannedService service(step.status, QByteArray(step.body));
          auto state = offlineState(clock, dir.filePath(QStringLiteral("prefs-%1.json").arg(lang.code)),
                                    QString::fromLatin1(lang.tag), service.apiBase());
          const KivoraTheme& theme = kivoraTheme(b, QString::fromLatin1(lang.code), w.phone);
          applyKivoraTheme(app, theme, KTextScaler::application());
          QWidget window;
          KivoraTheme::setFor(&window, &theme);
          window.setAutoFillBackground(true);
          window.resize(w.width, 860);
          auto* page = new SignInPage(signInDeps(*state), &window);
          page->setGeometry(window.rect());
          window.show();
          // Must come before the preparation, because fill only finds fields that are visible in
          // the current mode.
          state->session().chooseAuthMode(QString::fromLatin1(step.mode));
          if (step.prepare) step.prepare(*page, *state, clock);
          state->notifyListeners();
          savePicture(window, out.filePath(QStringLiteral("sign-in-%1-%2-%3-%4.png")
                                        .arg(QLatin1String(w.name), QLatin1String(bname), QLatin1String(lang.code),
                                             QLatin1String(step.name))));
          state->dispose();
        }
      }
    }
    // The browser approval strip, signed in, with its preview failed (no
    // service answers here).
    FakeClock clock;
    auto state = offlineState(clock, dir.filePath(QStringLiteral("prefs-strip.json")), QStringLiteral("en-US"));
    // Blocks until the session is accepted, so the login code below reaches a signed-in state.
    QCoro::waitFor(state->session().acceptSession(
        Json{{"user", {{"id", "1"}, {"username", "ana"}, {"age_group", "adult"}}}, {"access", "screens"}}, false));
    state->session().receiveBrowserLogin(QStringLiteral("code-1"));
    const KivoraTheme& theme = kivoraTheme(b, QStringLiteral("en"), false);
    applyKivoraTheme(app, theme, KTextScaler::application());
    QWidget window;
    KivoraStateContext context(*state);
    KivoraContext::provide(&window, &context);
    KivoraTheme::setFor(&window, &theme);
    window.setAutoFillBackground(true);
    window.resize(1100, 170);
    auto* strip = new BrowserLoginApproval(browserLoginApprovalDeps(*state), &window);
    strip->setGeometry(window.rect());
    window.show();
    // Stops as soon as the preview leaves loading. Each round moves the fake clock by 250, at most
    // 12,500 in all, so waits on that clock run out without real time passing.
    for (int i = 0; i < 50 && strip->card() && strip->card()->preview() == BrowserApprovalCard::Preview::loading; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      clock.advance(250);
    }
    savePicture(window, out.filePath(QStringLiteral("sign-in-approval-%1.png").arg(QLatin1String(bname))));
    state->dispose();
  }
}

}  // namespace kivora
