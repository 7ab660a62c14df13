/*
 * Saves pictures of the friends page, the new group panel, the inbox and the message search. For
 * each brightness and width, renderFriendsScreens signs one account in, puts demo friends and
 * presences straight into the community state, and then takes all the pictures in turn from the
 * same window. Each screen therefore has to be closed or deleted before the next one opens, or it
 * would show in the later pictures. The inbox messages come from a canned service that the state
 * is pointed at.
 */
#include "friends_screens.h"

#include "canned_service.h"
#include "offline_state.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>
#include <qcoro/qcorotask.h>

#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/friends/friends_header.h"
#include "ui/friends/friends_page.h"
#include "ui/friends/new_group.h"
#include "ui/inbox/inbox_page.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/k_text_controller.h"
#include "ui/kivora_state_context.h"
#include "ui/search/search_page.h"
#include "ui/shell/friends_screen_deps.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

namespace {

// The authors have the ids 2 and 3, the same as Bruno and Carla in demoRelationships, so messages
// and friends agree. Message 301 also fits the search "from:2 jam" used further down.
constexpr const char* kInboxAnswer =
    R"([{"id": "301", "channel_id": "901", "content": "Are you joining the jam tonight?",
         "timestamp": "2024-06-01T18:00:00Z", "author": {"id": "2", "username": "bruno", "display_name": "Bruno"},
         "channel": {"id": "901", "type": "dm", "name": "Bruno"}},
        {"id": "302", "channel_id": "902", "content": "@ana the new groove sounds great",
         "timestamp": "2024-06-01T17:00:00Z", "author": {"id": "3", "username": "carla", "display_name": "Carla"},
         "channel": {"id": "902", "type": "dm", "name": "Carla"}}])";

// A picture that cannot be written is reported on stderr and the run goes on with the next one;
// the paths on stdout are those that were saved.
void saveShot(QWidget& window, const QString& path) {
  if (!window.grab().save(path))
    std::fprintf(stderr, "kivora-screens: cannot write %s\n", qPrintable(path));
  else
    std::printf("%s\n", qPrintable(path));
}

std::vector<Json> demoRelationships() {
  const char* names[] = {"Bruno", "Carla", "Diego", "Elisa", "Fábio", "Gabi", "Hugo", "Iris"};
  std::vector<Json> out;
  // The friends get the ids 2 to 9, from Bruno to Iris, which leaves 1 for the signed-in user. The
  // bound has to follow the length of names. Lowercasing goes through QString so that "Fábio"
  // becomes "fábio" and its accented letter stays whole.
  for (int i = 0; i < 8; ++i)
    out.push_back(Json{{"type", "friend"},
                       {"user", {{"id", std::to_string(2 + i)}, {"username", QString::fromUtf8(names[i]).toLower().toStdString()},
                                 {"display_name", names[i]}}}});
  // One request in each direction, with ids clear of the friends' range.
  out.push_back(Json{{"type", "incoming"}, {"user", {{"id", "20"}, {"username", "jonas"}, {"display_name", "Jonas"}}}});
  out.push_back(Json{{"type", "outgoing"}, {"user", {{"id", "21"}, {"username", "karen"}, {"display_name", "Karen"}}}});
  return out;
}

// The user ids refer to demoRelationships: Bruno to Elisa have three different statuses among
// them, and Fábio is offline by record. Gabi, Hugo and Iris have no presence at all, which covers
// a missing entry as well.
std::vector<Json> demoPresences() {
  return {Json{{"user_id", "2"}, {"status", "online"}, {"activity", {{"name", "Pixel Studio"}}}},
          Json{{"user_id", "3"}, {"status", "idle"}, {"status_text", "Back in ten"}},
          Json{{"user_id", "4"}, {"status", "dnd"}, {"platform", "mobile"}},
          Json{{"user_id", "5"}, {"status", "online"}, {"activity", {{"name", "Chess Night"}}}, {"platform", "desktop"}},
          Json{{"user_id", "6"}, {"status", "offline"}}};
}

}  // namespace

void renderFriendsScreens(QApplication& app, const QDir& out) {
  QTemporaryDir dir;
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const QString bname = QLatin1String(b == Brightness::dark ? "dark" : "light");
    const KivoraTheme& theme = kivoraTheme(b, QStringLiteral("en"), false);
    applyKivoraTheme(app, theme, KTextScaler::application());
    for (int width : {1280, 420}) {
      // The clock and the service are declared before the state that uses them, so both outlive
      // it.
      FakeClock clock;
      CannedService service(200, QByteArray(kInboxAnswer));
      auto state = offlineState(clock, dir.filePath(QStringLiteral("prefs-friends-%1.json").arg(width)),
                                QStringLiteral("en-US"), service.apiBase());
      QCoro::waitFor(state->session().acceptSession(
          Json{{"user", {{"id", "1"}, {"username", "ana"}, {"display_name", "Ana Lima"}, {"age_group", "adult"}}},
               {"access", "screens"}},
          false));
      state->community().setRelationships(demoRelationships());
      state->community().setPresences(demoPresences());
      QWidget window;
      KivoraStateContext context(*state);
      KivoraContext::provide(&window, &context);
      KivoraTheme::setFor(&window, &theme);
      window.setAutoFillBackground(true);
      window.resize(width, 800);
      window.show();
      // Each round handles waiting Qt events for at most 10 ms of real time and then moves the
      // state's clock by 20. Both are needed: replies and painting come through the event loop,
      // while work timed by the clock moves only when it is advanced. settle(30) advances it by
      // 600.
      auto settle = [&clock](int rounds) {
        for (int i = 0; i < rounds; ++i) {
          QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
          clock.advance(20);
        }
      };
      const QString prefix = QStringLiteral("%1-%2").arg(width).arg(bname);
      for (const char* tab : {"online", "addFriend"}) {
        // The tab is selected before the page is built, so the header and the page start out on
        // it.
        state->navigation().selectFriendsTab(QString::fromLatin1(tab));
        auto* holder = new QWidget(&window);
        holder->setGeometry(window.rect());
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        if (width >= 900) column->addWidget(new DesktopFriendsHeader(friendsDeps(*state), holder));
        auto* page = new FriendsPage(friendsDeps(*state), holder);
        // The narrow layout has no header above it, and the page is told its tab directly.
        if (width < 900 && QLatin1String(tab) == QLatin1String("addFriend")) page->setPhoneTab(QStringLiteral("addFriend"));
        column->addWidget(page, 1);
        holder->show();
        settle(30);
        // The tab's id is not its file name: "addFriend" is saved as "add".
        const char* name = QLatin1String(tab) == QLatin1String("online") ? "online" : "add";
        saveShot(window, out.filePath(QStringLiteral("friends-%1-%2.png").arg(prefix, QLatin1String(name))));
        // Deleted at once and not later, because the next tab's holder covers the same rectangle
        // of the same window.
        delete holder;
      }
      auto* anchor = new QWidget(&window);
      // Gives the panels a place to open from: x is 1220 at the 1280 width and 190 at 420.
      anchor->setGeometry(width >= 900 ? width - 60 : width / 2 - 20, 8, 32, 32);
      anchor->show();
      settle(5);
      detach(newGroup(friendsDeps(*state), anchor), "screens new group");
      settle(30);
      saveShot(window, out.filePath(QStringLiteral("new-group-%1.png").arg(prefix)));
      // What was opened may be a dialog or a menu, so both kinds are closed before the inbox opens
      // over the same window.
      for (KDialogHost* d : KDialogHost::openIn(&window)) d->close(std::nullopt);
      if (KMenuHost* host = KMenuHost::active()) host->dismiss();
      settle(30);
      detach(showInbox(chatDeps(*state), anchor), "screens inbox");
      // Twice the usual rounds, since the inbox has to fetch its messages from the service before
      // it can show them.
      settle(60);
      saveShot(window, out.filePath(QStringLiteral("inbox-%1.png").arg(prefix)));
      for (KDialogHost* d : KDialogHost::openIn(&window)) d->close(std::nullopt);
      if (KMenuHost* host = KMenuHost::active()) host->dismiss();
      settle(30);
      // The anchor was handed to both panels, so it goes only after they are closed.
      delete anchor;
      auto* search = new SearchPage(chatDeps(*state), &window);
      search->setGeometry(window.rect());
      search->show();
      // Set after the page is shown, so the search runs as it would on typed text.
      search->query()->setText(QStringLiteral("from:2 jam"));
      settle(30);
      saveShot(window, out.filePath(QStringLiteral("search-%1.png").arg(prefix)));
      delete search;
    }
  }
}

}  // namespace kivora
