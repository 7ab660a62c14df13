/*
 * Pictures the two ends of a QR sign-in, the device showing the code and the one approving it,
 * with one canned reply behind both. Each scene has its own clock, service, state and window, and
 * is disposed of before the next starts. Unlike a fixed wait, the settling here ends on a
 * condition: the panel holds a session, or the scanner has an action to show.
 */
#include "qr_screens.h"

#include "picture_steps.h"

#include "canned_service.h"
#include "offline_state.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <qcoro/qcorotask.h>
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/kivora_state_context.h"
#include "ui/qr/qr_login_panel.h"
#include "ui/qr/qr_scanner_page.h"
#include "ui/shell/screen_deps.h"
#include "ui/sign_in/sign_in_link.h"
#include "ui/sign_in/sign_in_page.h"

namespace kivora {

namespace {

// Runs events until done() holds, for at most 1000 rounds. Giving up isn't reported: the caller
// goes on and the picture shows whatever is there. done() is asked before every round, so it must
// be cheap and cope with widgets that don't exist yet.
template <typename Done>
void settle(FakeClock& clock, Done done) {
  for (int i = 0; i < 1000 && !done(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    clock.flush();
  }
}

// What the service answers every request of the pictures: a code to show
// (the start; a poll finds no session in it) and the device asking to sign
// in (the inspection).
constexpr const char* kCannedReply =
    R"({"id": "screens-request", "poll_secret": "screens", "expires_at": 4102444800000,
        "qr": "kivora://login/screens-request-00000001?key=screens-key-0000000000001",
        "code": "482-913", "device_name": "Kivora · Linux", "platform": "linux", "mfa_required": false})";

}  // namespace

void renderQrScreens(QApplication& app, const QDir& out) {
  QTemporaryDir dir;
  // Comes before the first SignInPage is built, as the QR link clicked below has to lead to a
  // QrLoginPanel.
  QrLoginPanel::registerWithSignIn();
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const char* bname = b == Brightness::dark ? "dark" : "light";
    const KivoraTheme& theme = kivoraTheme(b, QStringLiteral("en"), false);
    applyKivoraTheme(app, theme, KTextScaler::application());
    {
      FakeClock clock;
      CannedService service(200, QByteArray(kCannedReply));
      auto state = offlineState(clock, dir.filePath(QStringLiteral("prefs-login.json")), QStringLiteral("en-US"),
                                service.apiBase());
      QWidget window;
      KivoraStateContext context(*state);
      KivoraContext::provide(&window, &context);
      KivoraTheme::setFor(&window, &theme);
      window.setAutoFillBackground(true);
      window.resize(1280, 860);
      auto* page = new SignInPage(signInDeps(*state), &window);
      page->setGeometry(window.rect());
      window.show();
      // The link is picked by its label key and not by its visible text, so the language of the
      // page doesn't matter.
      for (SignInLink* link : page->findChildren<SignInLink*>())
        if (link->labelKey() == QLatin1String("qrLoginDesktop")) link->click();
      // The panel is looked up afresh in every round, since it may appear after the click and has
      // its session later still.
      settle(clock, [&] {
        auto* panel = window.findChild<QrLoginPanel*>();
        return panel && panel->session().has_value();
      });
      // Moves the scene 400 ms past the arrival of the code before the picture is taken.
      clock.advance(400);
      savePicture(window, out.filePath(QStringLiteral("qr-login-%1.png").arg(QLatin1String(bname))));
      state->dispose();
    }
    {
      FakeClock clock;
      CannedService service(200, QByteArray(kCannedReply));
      auto state = offlineState(clock, dir.filePath(QStringLiteral("prefs-scanner.json")), QStringLiteral("en-US"),
                                service.apiBase());
      // The scanner approves on behalf of somebody, so this scene signs a user in first; the
      // sign-in scene above leaves the session empty.
      QCoro::waitFor(state->session().acceptSession(
          Json{{"user", {{"id", "1"}, {"username", "ana"}, {"age_group", "adult"}}}, {"access", "screens"}}, false));
      QWidget window;
      KivoraStateContext context(*state);
      KivoraContext::provide(&window, &context);
      KivoraTheme::setFor(&window, &theme);
      window.setAutoFillBackground(true);
      window.resize(1280, 800);
      auto* page = new QrScannerPage(qrScannerDeps(*state), &window);
      page->setGeometry(window.rect());
      window.show();
      // Feeds in the text as if the camera had read it. It is the same text as "qr" in the canned
      // reply, so the two pictures belong to one request.
      page->read(QStringLiteral("kivora://login/screens-request-00000001?key=screens-key-0000000000001"));
      settle(clock, [&] { return page->action().has_value(); });
      savePicture(window, out.filePath(QStringLiteral("qr-scanner-%1.png").arg(QLatin1String(bname))));
      state->dispose();
    }
  }
}

}  // namespace kivora
