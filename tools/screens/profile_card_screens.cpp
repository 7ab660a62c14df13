/*
 * Pictures one person's profile as a card, then in full beside a docked card, then the badges
 * dialog and the badge pills. All the pictures of a brightness share one state, and all but the
 * pills share one window, so each step must clear away its widgets before the next. The signed-in
 * user is id 1 and the profile shown is id 5, so the card is seen through someone else's eyes.
 */
#include "profile_card_screens.h"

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
#include "ui/people/user_badges.h"
#include "ui/people/user_profile_card.h"
#include "ui/footer/badges_panel.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/shell_neighbours.h"
#include "model/async/detach.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

namespace {

// The person's profile as the service answers it.
constexpr const char* kProfile =
    R"({"id": "5", "username": "sofia", "display_name": "Sofia Reis", "pronouns": "she/her",
        "accent_color": "#3366ff", "bio": "Plays the cello, organises the Sunday voice jams.\nAlways up for a duet.",
        "created_at": "2023-04-12T10:00:00Z", "status_text": "Tuning the cello for tonight's jam",
        "flags": {"staff": true, "verified_adult": true}, "age_group": "adult",
        "connections": [{"type": "github", "name": "sofia-reis", "visible": true},
                        {"type": "steam", "name": "hidden one", "visible": false}],
        "mutual_guilds": [{"id": "g1", "name": "Lounge"}, {"id": "g2", "name": "Jam"}],
        "mutual_friends": [{"id": "2", "username": "marina"}, {"id": "3", "username": "tomas"},
                           {"id": "4", "username": "rui"}, {"id": "6", "username": "lia"}, {"id": "9", "username": "nina"}]})";

}  // namespace

void renderProfileCardScreens(QApplication& app, const QDir& out) {
  QTemporaryDir dir;
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const char* bname = b == Brightness::dark ? "dark" : "light";
    const KivoraTheme& theme = kivoraTheme(b, QStringLiteral("en"), false);
    applyKivoraTheme(app, theme, KTextScaler::application());
    FakeClock clock;
    // The service is built with this one profile as its body, and the cards and the full profile
    // are all drawn for the same person.
    CannedService service(200, QByteArray(kProfile));
    auto state = offlineState(clock, dir.filePath(QStringLiteral("prefs-card.json")), QStringLiteral("en-US"),
                              service.apiBase());
    QCoro::waitFor(state->session().acceptSession(
        Json{{"user", {{"id", "1"}, {"username", "ana"}, {"age_group", "adult"}}}, {"access", "screens"}}, false));
    QWidget window;
    KivoraStateContext context(*state);
    KivoraContext::provide(&window, &context);
    KivoraTheme::setFor(&window, &theme);
    window.setAutoFillBackground(true);
    window.resize(1280, 800);
    // The card starts from an id and a username only; the rest of what it shows has to come from
    // the service.
    auto* card = new UserProfileCard(profileCardDeps(*state), User(Json{{"id", "5"}, {"username", "sofia"}}),
                                     std::nullopt, &window);
    card->move(120, 80);
    window.show();
    // Ends as soon as the profile is in, or after 1000 rounds without it, in which case the
    // picture shows the card as it stands.
    for (int i = 0; i < 1000 && !card->loaded(); ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      clock.flush();
    }
    for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
    // The loaded profile changes the size the card wants. The rounds before this deliver pending
    // layout events, and those after it let the new size take effect before the grab.
    card->adjustSize();
    for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
    const QString path = out.filePath(QStringLiteral("profile-card-%1.png").arg(QLatin1String(bname)));
    if (!window.grab().save(path))
      std::fprintf(stderr, "kivora-screens: cannot write %s\n", qPrintable(path));
    else
      std::printf("%s\n", qPrintable(path));

    // The full profile in its dialog, and the docked card beside it.
    delete card;
    // Each round moves the fake clock by 20 ms, so settle(200) gives four seconds of fake time and
    // settle(50) gives one. Animations run on that clock need these steps to reach their end.
    auto settle = [&clock](int rounds) {
      for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        clock.advance(20);
      }
    };
    auto* docked = new UserProfileCard(profileCardDeps(*state), User(Json{{"id", "5"}, {"username", "sofia"}}),
                                       std::nullopt, ProfileCardLayout{.docked = true}, &window);
    // Docks the card to the right edge at full height: it starts at 1280 - 339 = 941.
    docked->setGeometry(1280 - 339, 0, 339, 800);
    docked->show();
    // Started without waiting for it, so that control comes back here and settle() can run the
    // loop that draws the dialog.
    detach(showFullUserProfile(QPointer<QWidget>(&window), profileCardDeps(*state),
                               User(Json{{"id", "5"}, {"username", "sofia"}})),
           "screens full profile");
    settle(200);
    const QString fullPath = out.filePath(QStringLiteral("profile-card-full-%1.png").arg(QLatin1String(bname)));
    if (!window.grab().save(fullPath))
      std::fprintf(stderr, "kivora-screens: cannot write %s\n", qPrintable(fullPath));
    else
      std::printf("%s\n", qPrintable(fullPath));
    // Closed without a result. The rounds that follow let the closing finish, so that nothing of
    // this dialog is left in the badges picture.
    for (KDialogHost* dialog : KDialogHost::openIn(&window)) dialog->close(std::nullopt);
    settle(50);
    delete docked;

    // The badges dialog of a user who holds two badges.
    QCoro::waitFor(state->session().acceptSession(
        Json{{"user",
              {{"id", "1"}, {"username", "ana"}, {"age_group", "adult"}, {"flags", {{"owner", true}, {"gm", true}}}}},
             {"access", "screens"}},
        false));
    // Lives to the end of this pass, longer than the badges dialog whose dependencies are made
    // from it, and is destroyed before the state it refers to.
    StateShellNeighbours neighbours(*state);
    detach(showBadgesDialog(QPointer<QWidget>(&window), footerDeps(*state, neighbours)), "screens badges");
    settle(100);
    const QString badgesPath = out.filePath(QStringLiteral("badges-dialog-%1.png").arg(QLatin1String(bname)));
    if (!window.grab().save(badgesPath))
      std::fprintf(stderr, "kivora-screens: cannot write %s\n", qPrintable(badgesPath));
    else
      std::printf("%s\n", qPrintable(badgesPath));
    for (KDialogHost* dialog : KDialogHost::openIn(&window)) dialog->close(std::nullopt);
    settle(50);

    // The badge pills of a bot that holds everything, in a wide column and
    // in one too narrow for the labels.
    for (const auto& [form, width] : {std::pair{"wide", 300}, std::pair{"narrow", 64}}) {
      QWidget sheet;
      KivoraContext::provide(&sheet, &context);
      KivoraTheme::setFor(&sheet, &theme);
      sheet.setAutoFillBackground(true);
      // Leaves 16 pixels on each side of the pills, so the sheet is 332 pixels wide for the wide
      // form and 96 for the narrow one.
      sheet.resize(width + 32, 120);
      const User everything(Json{{"id", "77"},
                                 {"username", "helper"},
                                 {"bot", true},
                                 {"flags", {{"owner", true}, {"staff", true}, {"gm", true}, {"official_bot", true}}}});
      // The text lookup holds the state by reference. That holds up because the sheet owns the
      // pills and ends with each turn of this loop, before the state does.
      auto* pills = new UserBadges(everything, state->community(), [&state](const QString& k) { return state->t(k); },
                                   &sheet);
      pills->setGeometry(16, 16, width, pills->heightForWidth(width));
      sheet.show();
      settle(10);
      // The height is asked for again once the sheet has been shown and settled, since the first
      // answer came before the pills were ever on screen.
      pills->setGeometry(16, 16, width, pills->heightForWidth(width));
      settle(10);
      const QString pillsPath =
          out.filePath(QStringLiteral("user-badges-%1-%2.png").arg(QLatin1String(form), QLatin1String(bname)));
      if (!sheet.grab().save(pillsPath))
        std::fprintf(stderr, "kivora-screens: cannot write %s\n", qPrintable(pillsPath));
      else
        std::printf("%s\n", qPrintable(pillsPath));
    }
    state->dispose();
  }
}

}  // namespace kivora
