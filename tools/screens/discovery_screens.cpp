/*
 * Takes pictures of the discovery and invitation views running on a real application state whose
 * requests go to a canned loopback service. Each picture gets its own scene: service, state,
 * context and window are built in that order, a view is placed in the window and shown, the event
 * loop runs until the answers have had time to land, and the window is saved. The state is
 * disposed before the scene goes away. Only the reduced-motion setting and the application theme
 * reach beyond a scene; the former is put back at the end.
 */
#include "discovery_screens.h"

#include "canned_service.h"
#include "offline_state.h"
#include "picture_steps.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include "model/async/detach.h"
#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/discovery/discovery_page.h"
#include "ui/invites/invite_card.h"
#include "ui/invites/invite_tools.h"
#include "ui/kivora_state_context.h"
#include "ui/shell/discovery_deps.h"
#include "ui/social_invitations/social_invitations_page.h"

namespace kivora {

namespace {

// Builds nine servers with ids 500 to 508 and figures that grow with the index: number 7 has 1200
// + 7 * 311 = 3377 members and 40 + 7 * 7 = 89 online. Numbers 2, 4 and 7 each carry a different
// flag. The preview scene opens number 7 by position, so reordering the names changes that
// picture.
QByteArray pictureDirectoryPage() {
  Json guilds = Json::array();
  const char* names[] = {"Pixel Painters", "Night Owls Study Hall", "Retro Arcade", "Lo-fi Lounge", "Anime Fan Club",
                         "Open Source Friends", "Board Game Night", "Kivora Official", "Cat Photos"};
  for (int i = 0; i < 9; ++i) {
    Json g{{"id", std::to_string(500 + i)},
           {"name", names[i]},
           {"description", "A friendly community for people who like " + std::string(names[i]) + " and more."},
           {"member_count", 1200 + i * 311},
           {"online_count", 40 + i * 7}};
    if (i == 2) g["private"] = true;
    if (i == 4) g["fan_community"] = true;
    if (i == 7) g["verified_official"] = true;
    guilds.push_back(g);
  }
  // The offset announces a further page at 24, although this one holds nine servers.
  return QByteArray::fromStdString(Json{{"guilds", guilds}, {"next_offset", 24}}.dump());
}

// One invitation of each kind, server, contact and group, so a single picture shows all three. The
// body is a bare array, unlike the directory's object.
QByteArray pictureInvitationList() {
  return QByteArrayLiteral(R"([
    {"id": "invite-1", "kind": "server", "origin": {"kind": "guild", "name": "Pixel Painters"},
     "sender": {"id": "7", "username": "marina", "display_name": "Marina"}},
    {"id": "contact-2", "kind": "contact", "origin": {"kind": "relationship", "name": "Tomás"},
     "sender": {"id": "8", "username": "tomas", "display_name": "Tomás"}},
    {"id": "invite-3", "kind": "group", "origin": {"kind": "group_dm", "name": "Weekend trip"},
     "sender": {"id": "9", "username": "sofia", "display_name": "Sofia"}}])");
}

void signInForDiscoveryPictures(KivoraState& state) {
  const Json session = {{"user", {{"id", "1"}, {"username", "ana"}, {"age_group", "adult"}}}, {"access", "screens"}};
  // Blocks here until the session is accepted, so the code after it works with a signed-in state.
  QCoro::waitFor(state.session().acceptSession(session, false));
}

// The order of the members matters, because they are destroyed from last to first. The window goes
// first and takes its child pages with it, then the context, then the state they refer to, and
// only then the clock and the service that the state was built on.
struct DiscoveryScene {
  std::unique_ptr<CannedService> canned;
  FakeClock clock;
  std::unique_ptr<KivoraState> state;
  std::unique_ptr<KivoraStateContext> context;
  QWidget window;
};

void prepareDiscoveryScene(DiscoveryScene& scene, QApplication& app, const QDir& prefs, const QString& name, Brightness b, int width,
             int height, std::optional<int> status, QByteArray body) {
  // The service has to exist first, because the state needs its address.
  scene.canned = std::make_unique<CannedService>(status, std::move(body));
  // Each scene passes a different name and so gets its own preferences file; the compact setting
  // of the list scene cannot leak into the next picture.
  scene.state = offlineState(scene.clock, prefs.filePath(name + QStringLiteral(".json")), QStringLiteral("en-US"),
                             scene.canned->apiBase());
  QCoro::waitFor(scene.state->initialize());
  signInForDiscoveryPictures(*scene.state);
  scene.state->navigation().open(QStringLiteral("explore"));
  const KivoraTheme& theme = kivoraTheme(b, QStringLiteral("en"), false);
  applyKivoraTheme(app, theme, KTextScaler::application());
  scene.context = std::make_unique<KivoraStateContext>(*scene.state);
  // Context and theme are attached to the window before a page is created with it as parent.
  KivoraContext::provide(&scene.window, scene.context.get());
  KivoraTheme::setFor(&scene.window, &theme);
  scene.window.setAutoFillBackground(true);
  scene.window.resize(width, height);
  // A layout constructed with a widget as parent installs itself there, so later code reaches it
  // through the window and no pointer is kept.
  new QVBoxLayout(&scene.window);
  scene.window.layout()->setContentsMargins(0, 0, 0, 0);
}

// Real time for the loopback answers, fake time for the rest.
void waitDiscoveryAnswers(DiscoveryScene& scene) {
  // The number of rounds is fixed, whatever has arrived. Each handles events for at most 20 ms and
  // returns sooner when none are pending, so the event handling takes up to about 600 ms. Settling
  // the frames inside the loop lets animations and timers started by an answer advance before the
  // next round.
  for (int i = 0; i < 30; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    settleFrames(scene.clock);
  }
}

}  // namespace

void renderDiscoveryScreens(QApplication& app, const QDir& out) {
  QTemporaryDir dir;
  const QDir prefs(dir.path());
  // The setting is global to the process, so its old value is kept and restored after the last
  // picture.
  const bool reduced = KMotion::userReduceMotion();
  KMotion::setUserReduceMotion(true);
  // Each brightness yields 14 pictures: six for each of the two widths, plus the invite card and
  // the QR code, 28 in all.
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const QString bname = b == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
    for (int width : {1280, 420}) {
      for (const char* kind : {"grid", "list", "loading", "live", "preview"}) {
        const QString sceneName = QString::fromLatin1(kind);
        DiscoveryScene scene;
        const bool loading = sceneName == QLatin1String("loading");
        // The loading scene passes no status where the others pass 200; the body is the same for
        // all five.
        prepareDiscoveryScene(scene, app, prefs, QStringLiteral("explore-%1-%2-%3").arg(width).arg(bname, sceneName), b, width, 860,
                loading ? std::nullopt : std::optional<int>(200), pictureDirectoryPage());
        // Written before the page is created, and for every kind, so that "list" alone is compact.
        if (Preferences* p = scene.state->preferences())
          p->setBool(QStringLiteral("discovery.compact"), sceneName == QLatin1String("list"));
        auto* page = new DiscoveryPage(discoveryDeps(*scene.state), &scene.window);
        scene.window.layout()->addWidget(page);
        scene.window.show();
        waitDiscoveryAnswers(scene);
        // The section change and the preview come after the first wait, because the preview needs
        // the server list to have arrived.
        if (sceneName == QLatin1String("live")) page->chooseSection(QStringLiteral("live"));
        // More than seven entries are needed for index 7 to be valid; with fewer, the picture is
        // still saved, without a preview.
        if (sceneName == QLatin1String("preview") && page->guilds().size() > 7)
          page->preview(page->guilds()[7], QRectF(40, 300, 300, 200));
        // A second wait lets the chosen section or the preview load and settle.
        waitDiscoveryAnswers(scene);
        // The preview's name puts the scene before the width, as in explore-preview-420-dark.png
        // against explore-420-dark-grid.png.
        const QString file = sceneName == QLatin1String("preview")
                                 ? QStringLiteral("explore-preview-%1-%2.png").arg(width).arg(bname)
                                 : QStringLiteral("explore-%1-%2-%3.png").arg(width).arg(bname, sceneName);
        savePicture(scene.window, out.filePath(file));
        // Disposed while the window, context and service still exist; their destructors run when
        // the block ends.
        scene.state->dispose();
      }
      {
        DiscoveryScene scene;
        prepareDiscoveryScene(scene, app, prefs, QStringLiteral("invitations-%1-%2").arg(width).arg(bname), b, width, 700, 200,
                pictureInvitationList());
        auto* page = new SocialInvitationsPage(discoveryDeps(*scene.state), {}, &scene.window);
        scene.window.layout()->addWidget(page);
        scene.window.show();
        // Started without waiting for its result; the rounds that follow run the event loop that
        // delivers the list to the page already on screen.
        detach(scene.state->community().refreshSocialInvitations(), "pictures");
        waitDiscoveryAnswers(scene);
        savePicture(scene.window, out.filePath(QStringLiteral("invitations-%1-%2.png").arg(width).arg(bname)));
        scene.state->dispose();
      }
    }
    {
      DiscoveryScene scene;
      // An empty object is enough as the body, since the card is handed its invite data directly.
      prepareDiscoveryScene(scene, app, prefs, QStringLiteral("invite-card-") + bname, b, 460, 200, 200, QByteArray("{}"));
      auto* card = new InviteCard(
          discoveryDeps(*scene.state),
          parseJson(R"({"code": "spring", "online_count": 12,
                        "guild": {"id": "5", "name": "Kivora Official", "verified_official": true,
                                  "member_count": 4210, "banner_url": ""}})"),
          true, &scene.window);
      scene.window.layout()->setContentsMargins(20, 20, 20, 20);
      scene.window.layout()->addWidget(card);
      scene.window.show();
      waitDiscoveryAnswers(scene);
      savePicture(scene.window, out.filePath(QStringLiteral("invite-card-%1.png").arg(bname)));
      scene.state->dispose();
    }
    {
      DiscoveryScene scene;
      prepareDiscoveryScene(scene, app, prefs, QStringLiteral("invite-qr-") + bname, b, 700, 560, 200, QByteArray("{}"));
      scene.window.show();
      // Runs detached while the window is pumped and photographed. The guarded pointer turns null
      // if the window is destroyed, so the coroutine can tell that its parent is gone.
      detach(showInviteQr(QPointer<QWidget>(&scene.window), discoveryDeps(*scene.state), Json{{"code", "spring-2026"}}),
             "pictures");
      waitDiscoveryAnswers(scene);
      savePicture(scene.window, out.filePath(QStringLiteral("invite-qr-%1.png").arg(bname)));
      scene.state->dispose();
    }
  }
  KMotion::setUserReduceMotion(reduced);
}

}  // namespace kivora
