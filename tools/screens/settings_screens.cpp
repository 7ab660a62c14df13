/*
 * Renders the settings page from a table of scenes, with a fresh state, window and sign-in for
 * every picture. The navigation is pointed at the section first, and the page is then built
 * through the same router call whatever the scene. Two scenes need a further push once the page
 * exists: the two-step set-up is opened by hand and the search gets its query. Notifying the
 * listeners and settling the frames come last before the grab.
 */
#include "settings_screens.h"
#include "offline_state.h"
#include "picture_steps.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>
#include <qcoro/qcorotask.h>

#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/kivora_state_context.h"
#include "ui/settings/account_settings.h"
#include "ui/settings/settings_page.h"
#include "ui/shell/page_router.h"

namespace kivora {

namespace {

// The name ends up in the file name and the section in the navigation, so several scenes can share
// a section: "account", "account-2fa" and "search" all open "myAccount". A null query leaves the
// search alone.
struct SettingsScene {
  const char* name;
  const char* section;
  bool teen = false;
  const char* query = nullptr;
};

// The age group is the one thing that differs between the adult and the teen. The call returns
// when the session has been accepted, so the page is built for a signed-in user.
void signInForSettings(KivoraState& state, bool teen) {
  const Json session = {{"user",
                         {{"id", "1"},
                          {"username", "ana"},
                          {"display_name", "Ana Lima"},
                          {"email", "ana@example.com"},
                          {"age_group", teen ? "teen" : "adult"}}},
                        {"access", "screens"}};
  QCoro::waitFor(state.session().acceptSession(session, false));
}

}  // namespace

// Twelve desktop and three phone scenes make 15 pictures for a brightness and 30 for a run. A new
// scene needs a name that is unique within its table, or it overwrites another picture.
void renderSettingsScreens(QApplication& app, const QDir& out) {
  QTemporaryDir dir;
  const SettingsScene desktop[] = {
      {"account", "myAccount", false, nullptr},         {"account-2fa", "myAccount", false, nullptr},
      {"appearance", "appearance", false, nullptr},     {"accessibility", "accessibility", false, nullptr},
      {"language", "language", false, nullptr},         {"about", "about", false, nullptr},
      {"privacy", "privacy", false, nullptr},           {"privacy-teen", "privacy", true, nullptr},
      {"usage", "usage", false, nullptr},               {"sessions", "sessions", false, nullptr},
      {"connections", "connections", false, nullptr},   {"search", "myAccount", false, "dark"}};
  // The empty section stands for the index, the list a phone shows before a section is chosen.
  const SettingsScene phone[] = {
      {"index", "", false, nullptr}, {"account", "myAccount", false, nullptr}, {"privacy", "privacy", false, nullptr}};
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const char* bname = b == Brightness::dark ? "dark" : "light";
    for (const bool isPhone : {false, true}) {
      const int width = isPhone ? 420 : 1280;
      // Copied into vectors because the two arrays differ in length and so in type, and the
      // conditional needs one type for both branches.
      const auto scenes = isPhone ? std::vector<SettingsScene>(std::begin(phone), std::end(phone))
                                  : std::vector<SettingsScene>(std::begin(desktop), std::end(desktop));
      for (const SettingsScene& scene : scenes) {
        FakeClock clock;
        auto state = offlineState(clock, dir.filePath(QStringLiteral("prefs-settings-%1.json").arg(scene.name)),
                                  QStringLiteral("en-US"), QStringLiteral("http://127.0.0.1:9/api/v1"), nullptr);
        QCoro::waitFor(state->initialize());
        signInForSettings(*state, scene.teen);
        // The last argument follows the layout, unlike the brightness, which is why the theme is
        // applied per scene here.
        const KivoraTheme& theme = kivoraTheme(b, QStringLiteral("en"), isPhone);
        applyKivoraTheme(app, theme, KTextScaler::application());
        QWidget window;
        KivoraStateContext context(*state);
        KivoraContext::provide(&window, &context);
        KivoraTheme::setFor(&window, &theme);
        window.setAutoFillBackground(true);
        window.resize(width, 860);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        // Set before routePage() runs, so the page is created with the navigation already at its
        // section.
        state->navigation().open(QStringLiteral("settings"));
        state->navigation().openSettings(QString::fromLatin1(scene.section));
        QWidget* page = routePage(*state, QStringLiteral("settings"), &window);
        column->addWidget(page, 1);
        window.show();
        // Shows the set-up step straight from a made-up reply, with no request to a service. The
        // key inside the address and the one beside it must stay the same text, as they describe
        // one set-up.
        if (QLatin1String(scene.name) == QLatin1String("account-2fa"))
          if (auto* account = page->findChild<AccountSettings*>())
            account->showSetup(Json{{"otpauth_url", "otpauth://totp/Kivora:ana%40example.com?secret=KVRAEXAMPLE&issuer=Kivora"},
                                    {"secret", "KVRAEXAMPLE"}});
        if (scene.query)
          if (auto* settings = page->findChild<SettingsPage*>()) settings->setQuery(QString::fromLatin1(scene.query));
        // Tells the widgets about state that was set before they existed; the frames that follow
        // give them time to redraw.
        state->notifyListeners();
        settleFrames(clock);
        const QString name = QStringLiteral("settings-%1-%2-%3.png")
                                 .arg(isPhone ? QStringLiteral("phone") : QStringLiteral("desktop"),
                                      QLatin1String(bname), QLatin1String(scene.name));
        const QString path = out.filePath(name);
        if (!window.grab().save(path))
          std::fprintf(stderr, "kivora-screens: cannot write %s\n", qPrintable(path));
        else
          std::printf("%s\n", qPrintable(path));
        // Comes after the grab, while the window and its context still exist.
        state->dispose();
      }
    }
  }
}

}  // namespace kivora
