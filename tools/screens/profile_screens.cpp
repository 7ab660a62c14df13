/*
 * Takes pictures of the profile pages and their popups by driving real widgets on a hand-moved
 * clock. For each brightness and width it builds one signed-in state against a canned service and
 * one window, which the pictures then share. A picture is made in fixed steps: put something on
 * the window, let events and fake time run, grab, then take it away so that it doesn't show in the
 * next. The signed-in user serves the own pages, and the canned reply doubles as the other person.
 */
#include "profile_screens.h"

#include "canned_service.h"
#include "offline_state.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <qcoro/qcorotask.h>

#include "model/async/detach.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/context_region.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kivora_state_context.h"
#include "ui/people/person_region.h"
#include "ui/people/profile_identity.h"
#include "ui/people/profile_page.h"
#include "ui/people/status_editor.h"
#include "ui/people/user_context_actions.h"
#include "ui/shell/profile_deps.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

namespace {

// Used twice below: as the body CannedService replies with, and parsed into the user passed to the
// "other" page. Keeping one text means that data fetched while the page is up describes the same
// person the page was given.
constexpr const char* kOther =
    R"({"id": "5", "username": "sofia", "display_name": "Sofia Reis", "pronouns": "she/her",
        "accent_color": "#3366ff", "bio": "Plays the cello, organises the Sunday voice jams.",
        "created_at": "2023-04-12T10:00:00Z", "status_text": "Tuning the cello", "age_group": "adult",
        "follow_allowed": true,
        "connections": [{"provider": "twitch", "account_name": "sofia_plays", "url": "https://twitch.example/sofia",
                         "visible": true, "live": {"is_live": true, "title": "Sunday jam"}},
                        {"provider": "github", "account_name": "sofia-reis", "url": "https://github.example/sofia",
                         "visible": true}],
        "mutual_guilds": [{"id": "g1"}, {"id": "g2"}], "mutual_friends": [{"id": "2"}, {"id": "3"}]})";

// grab() paints the window and its child widgets, so something shown as a top-level window of its
// own would be missing from the picture. A failed write is reported on stderr and the run goes on;
// the paths on stdout are those of pictures really written.
void saveProfileShot(QWidget& window, const QString& path) {
  if (!window.grab().save(path))
    std::fprintf(stderr, "kivora-screens: cannot write %s\n", qPrintable(path));
  else
    std::printf("%s\n", qPrintable(path));
}

// Takes down whichever popup the last step opened, so callers needn't know its kind. Dialogs close
// with std::nullopt, that is without a result. Callers settle afterwards to let the closing play
// out before the next popup opens.
void closeAll(QWidget& window) {
  for (KDialogHost* dialog : KDialogHost::openIn(&window)) dialog->close(std::nullopt);
  if (KMenuHost* host = KMenuHost::active()) host->dismiss();
  ContextRegion::close();
}

}  // namespace

// Every width gives seven pictures (three pages, two status popups, the person menu and the
// identity card), and 1280 adds the editor: 15 for a brightness, 30 for a run.
void renderProfileScreens(QApplication& app, const QDir& out) {
  QTemporaryDir dir;
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const QString bname = QLatin1String(b == Brightness::dark ? "dark" : "light");
    const KivoraTheme& theme = kivoraTheme(b, QStringLiteral("en"), false);
    applyKivoraTheme(app, theme, KTextScaler::application());
    for (int width : {1280, 420}) {
      FakeClock clock;
      // The clock and the service are declared before the state that is built on them, so they are
      // destroyed after it.
      CannedService service(200, QByteArray(kOther));
      auto state = offlineState(clock, dir.filePath(QStringLiteral("prefs-profile-%1.json").arg(width)),
                                QStringLiteral("en-US"), service.apiBase());
      // Waits for the sign-in to end, because the own user is read from the session further down
      // and there is none until the session is accepted.
      QCoro::waitFor(state->session().acceptSession(Json{{"user",
                                                          {{"id", "1"},
                                                           {"username", "ana"},
                                                           {"display_name", "Ana Lima"},
                                                           {"age_group", "adult"},
                                                           {"pronouns", "she/her"},
                                                           {"bio", "Drums, coffee and long voice calls."},
                                                           {"status_text", "Practising the new groove"},
                                                           {"accent_color", "#e8765c"},
                                                           {"created_at", "2024-01-05T10:00:00Z"},
                                                           {"connections",
                                                            {{{"provider", "youtube"},
                                                              {"account_name", "ana-drums"},
                                                              {"url", "https://youtube.example/ana"},
                                                              {"visible", true}}}}}},
                                                         {"access", "screens"}},
                                                    false));
      QWidget window;
      KivoraStateContext context(*state);
      KivoraContext::provide(&window, &context);
      KivoraTheme::setFor(&window, &theme);
      window.setAutoFillBackground(true);
      window.resize(width, 800);
      window.show();
      // One round handles pending events, then moves the clock by 20 ms. settle(60) is therefore
      // 1200 ms of fake time, however long it really takes.
      auto settle = [&clock](int rounds) {
        for (int i = 0; i < rounds; ++i) {
          QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
          clock.advance(20);
        }
      };
      const QString prefix = QStringLiteral("%1-%2").arg(width).arg(bname);
      const User own = *state->session().user();
      const User other{parseJson(QByteArray(kOther))};
      // The form names the file. The own user appears twice, first for viewing and then for
      // editing.
      for (const auto& [form, user, editing] :
           {std::tuple{"self", own, false}, std::tuple{"other", other, false}, std::tuple{"editing", own, true}}) {
        auto* page =
            new ProfilePage(profilePageDeps(*state), user, false, false, QStringLiteral("profileMain"), &window);
        page->setGeometry(window.rect());
        page->show();
        settle(10);
        // Editing starts on a page that has already had ten rounds, or 200 ms, to load and lay
        // out, and then gets the same 60 rounds as the other forms.
        if (editing) page->setEditing(true);
        settle(60);
        saveProfileShot(window, out.filePath(QStringLiteral("profile-%1-%2.png").arg(prefix, QLatin1String(form))));
        // Deleted at once rather than with deleteLater(), so the next page doesn't share the
        // window with this one.
        delete page;
      }
      if (width == 1280) {
        auto* editor =
            new ProfilePage(profilePageDeps(*state), own, false, true, QStringLiteral("profileMain"), &window);
        editor->setGeometry(window.rect());
        editor->show();
        settle(60);
        saveProfileShot(window, out.filePath(QStringLiteral("profile-editor-1280-%1.png").arg(bname)));
        delete editor;
      }
      auto* anchor = new QWidget(&window);
      // A 40 pixel square centred near the bottom edge: x is 620 in the wide window and 190 in the
      // narrow one, and 20 of the 800 pixels stay free below it.
      anchor->setGeometry(width / 2 - 20, 740, 40, 40);
      anchor->show();
      settle(5);
      // Detached instead of awaited, so control returns here to take the picture while the popup's
      // task may still be pending.
      detach(showStatusEditor(statusDeps(*state), anchor, QRectF(width / 2.0 - 20, 740, 40, 40)), "screens editor");
      settle(40);
      saveProfileShot(window, out.filePath(QStringLiteral("status-editor-%1.png").arg(prefix)));
      closeAll(window);
      settle(30);
      detach(showStatusPicker(statusDeps(*state), anchor, QRectF(40, 700, 200, 40)), "screens picker");
      settle(40);
      saveProfileShot(window, out.filePath(QStringLiteral("status-picker-%1.png").arg(prefix)));
      closeAll(window);
      settle(30);
      // Of the two widths, 1280 gets the context menu and 420 the sheet. Both are built from the
      // same actions for the other person and saved under the same name pattern.
      if (width >= 900) {
        ContextRegion::openMenu(anchor, QPointF(width / 2.0 - 200, 200),
                                userContextActions(userContextDeps(*state), anchor, other));
      } else {
        detach(showUserActionsSheet(anchor, other.name(), userContextActions(userContextDeps(*state), anchor, other)),
               "screens sheet");
      }
      settle(40);
      saveProfileShot(window, out.filePath(QStringLiteral("person-menu-%1.png").arg(prefix)));
      closeAll(window);
      settle(30);
      detach(showProfileIdentity(screenTexts(*state), anchor, own, QRectF(width / 2.0 - 20, 740, 40, 40)),
             "screens identity");
      settle(40);
      saveProfileShot(window, out.filePath(QStringLiteral("identity-card-%1.png").arg(prefix)));
      closeAll(window);
      settle(30);
      // The popups above were opened with this widget, so it goes after the last of them is closed
      // and settled.
      delete anchor;
    }
  }
}

}  // namespace kivora
