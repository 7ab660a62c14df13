/*
 * Stages the hero, a sponsored card and the explore spotlight one at a time and saves each as a
 * PNG. A single local service lasts for the whole run; its general answer is the hero feed, and
 * two pictures painted here stand at the file addresses which the feed names. Each round makes its
 * own clock, state and window, and the scene's name decides route, preference, widget and size.
 * The round then waits for the feed, next for the pictures, and saves.
 */
#include "home_screens.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include "canned_service.h"
#include "offline_state.h"
#include "picture_steps.h"
#include "platform/preferences.h"
#include "state/home/home_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/home/home_hero.h"
#include "ui/home/home_hero_art.h"
#include "ui/kivora_state_context.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

namespace {

// Encodes a diagonal gradient with a pale circle on it as PNG bytes, so the run needs no image
// files on disk.
QByteArray paintedPng(QSize size, QColor from, QColor to) {
  QImage image(size, QImage::Format_ARGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, size.width(), size.height());
  g.setColorAt(0, from);
  g.setColorAt(1, to);
  // A new QImage holds undefined pixels. This opaque fill covers them all, and must come before
  // the half-clear circle is blended on top.
  p.fillRect(image.rect(), g);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(255, 255, 255, 70));
  p.setPen(Qt::NoPen);
  // At 640 by 360 the circle sits at (448, 162) with a radius of 108. Both radii follow the
  // height, which keeps it round in any shape of image.
  p.drawEllipse(QPointF(size.width() * 0.7, size.height() * 0.45), size.height() * 0.3, size.height() * 0.3);
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The first item carries picture and icon addresses; the second has only an art name, so the feed
// holds both kinds of hero item.
const char* kHeroFeed = R"({"rotate_seconds": 8, "hero": [
  {"id": "learn", "kind": "house", "product_key": "kivora", "art": "news",
   "title": "New here? Learn the ropes", "subtitle": "Short guides to servers, calls and more.",
   "image_url": "/api/v1/files/spot", "accent": "#8CE9E0", "icon_url": "/api/v1/files/icon",
   "cta": {"type": "route", "route": "learn"}},
  {"id": "jam", "art": "community", "title": "Join the community jam", "cta": {"type": "guild", "invite_code": "jam"}}
]})";

// This item is parsed straight into the card and does not pass through the feed, though its
// pictures come from the same two addresses.
const char* kSponsored = R"({"id": "painters", "kind": "sponsored", "title": "Pixel Painters: weekly art jam",
  "subtitle": "Draw along every Friday.", "image_url": "/api/v1/files/spot", "icon_url": "/api/v1/files/icon",
  "guild_id": "g", "cta": {"type": "guild", "guild_id": "g"}})";

}  // namespace

// Saves eight pictures, four scenes in each brightness.
void renderHomeScreens(QApplication& app, const QDir& out) {
  QTemporaryDir dir;
  CannedService service(200, QByteArray(kHeroFeed));
  service.file("/api/v1/files/spot", "image/png", paintedPng(QSize(640, 360), QColor(0xFF, 0x7A, 0x59), QColor(0x3A, 0x18, 0x6B)));
  service.file("/api/v1/files/icon", "image/png", paintedPng(QSize(72, 72), QColor(0xEF, 0xFF, 0x91), QColor(0x2B, 0x5C, 0xFF)));
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const char* bname = b == Brightness::dark ? "dark" : "light";
    for (const char* scene : {"wide", "sponsored-narrow", "hidden", "spotlight"}) {
      const QString sceneName = QString::fromLatin1(scene);
      FakeClock clock;
      // Dark and light rounds of a scene share one preferences path, while different scenes have
      // separate ones. The hidden scene's setting therefore stays out of the others.
      auto state = offlineState(clock, dir.filePath(QStringLiteral("prefs-home-%1.json").arg(sceneName)),
                                QStringLiteral("en-US"), service.apiBase());
      QCoro::waitFor(state->initialize());
      const Json session = {{"user", {{"id", "1"}, {"username", "ana"}}}, {"access", "screens"}};
      QCoro::waitFor(state->session().acceptSession(session, false));
      state->navigation().open(QString::fromLatin1(sceneName == QLatin1String("spotlight") ? "explore" : "home"));
      // The setting has to be stored before the HomeHero below is built, so that the hero finds it
      // from the start.
      if (sceneName == QLatin1String("hidden") && state->preferences())
        state->preferences()->setString(QStringLiteral("home.hero.hiddenUntil"), QStringLiteral("forever"));
      const bool narrow = sceneName == QLatin1String("sponsored-narrow");
      // The desktop theme is used throughout, even for the 600-pixel scene: narrow here means a
      // narrow space, not a phone.
      const KivoraTheme& theme = kivoraTheme(b, QStringLiteral("en"), false);
      applyKivoraTheme(app, theme, KTextScaler::application());
      QWidget window;
      KivoraStateContext context(*state);
      KivoraContext::provide(&window, &context);
      KivoraTheme::setFor(&window, &theme);
      window.setAutoFillBackground(true);
      window.resize(narrow ? 600 : 1000, sceneName == QLatin1String("hidden") ? 120 : 420);
      auto* column = new QVBoxLayout(&window);
      column->setContentsMargins(16, 16, 16, 16);
      if (narrow) {
        // The promotion preview's card: a sponsored item never rotates in
        // the hero itself.
        HomeHeroArt::Options o;
        o.actionKey = QStringLiteral("join");
        column->addWidget(new HomeHeroArt(HomeItem::fromJson(Json::parse(kSponsored)), o, &window));
      } else if (sceneName == QLatin1String("spotlight")) {
        // Replaces the 1000 by 420 set above with a window close to the size of a single card.
        window.resize(600, 260);
        column->addWidget(exploreSpotlightCard(homeHeroDeps(*state), &window));
      } else {
        column->addWidget(new HomeHero(homeHeroDeps(*state), false, QStringLiteral("home"), &window));
      }
      // The stretch takes the spare height, which keeps the widget at the top at its own height.
      column->addStretch(1);
      window.show();
      // The feed's answer comes over loopback in real time; the state's
      // clock moves in small steps meanwhile, so no time limit of the REST
      // client passes before it.
      QElapsedTimer waited;
      waited.start();
      // Five seconds of real time is the limit, as the fake clock moves only when this loop turns.
      // After that the picture is taken even if the feed is still loading.
      while (state->home().feedSession().loading() && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
        clock.advance(10);
      }
      // The pictures are fetched the same way and decoded on workers.
      for (int i = 0; i < 40; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
        clock.advance(10);
      }
      // Gives decoding at most 500 ms more. It comes before settleFrames so that finished pictures
      // can still be painted.
      QThreadPool::globalInstance()->waitForDone(500);
      settleFrames(clock);
      savePicture(window, out.filePath(QStringLiteral("hero-%1-%2.png").arg(QLatin1String(bname), sceneName)));
    }
  }
}

}  // namespace kivora
