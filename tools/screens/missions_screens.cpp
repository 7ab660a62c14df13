/*
 * Draws eight pictures, one for each mix of two brightnesses, two widths and two pages. Each pass
 * builds its own clock, canned service and state, signs a user in, puts the page in a bare window
 * and saves a grab of it. Two kinds of time are at work: socket answers need real waiting, which
 * settleUntil does, while settleFrames moves the fake clock on. The window must go before the
 * state is disposed, because the page in it was built from that state.
 */
#include "missions_screens.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <qcoro/qcorotask.h>

#include "canned_service.h"
#include "offline_state.h"
#include "picture_steps.h"
#include "platform/preferences.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/kivora_state_context.h"
#include "ui/learning/free_library_page.h"
#include "ui/learning/missions_page.h"
#include "ui/shell/free_library_deps.h"
#include "ui/shell/missions_deps.h"

namespace kivora {

namespace {

// The asset addresses must match the paths given to api.file() in renderMissionsScreens. The
// sticker reuses file 2, and the sound pack lists no assets, only a count of 12.
const char* kPacks = R"({"packs": [
  {"id": "kivora-icon", "name": "Kivora icons", "license": "CC BY 4.0", "author": "Kivora Studio", "kind": "icon",
   "assets": [{"id": "violet", "url": "/api/v1/files/1"}, {"id": "lime", "url": "/api/v1/files/2"}]},
  {"id": "kivora-stickers", "name": "Friendly stickers", "license": "CC0", "author": "Pellam", "kind": "sticker",
   "assets": [{"id": "wave", "url": "/api/v1/files/2"}]},
  {"id": "kivora-sounds", "name": "Soundboard starter", "license": "CC0", "author": "Pellam", "kind": "sound",
   "count": 12, "assets": []}
]})";

QByteArray tile(QColor colour) {
  QImage image(160, 160, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(colour);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(8, 8, 144, 144), 36, 36);
  // The painter must let go of the image before it is encoded. The 8 pixel inset leaves a
  // transparent rim: 8 + 144 + 8 = 160.
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Pumps events until done() holds or ten real seconds have passed. It returns nothing on a
// timeout, so the caller goes on and pictures whatever is there.
template <typename Done>
void settleUntil(FakeClock& clock, Done done) {
  // Real time: the canned service answers over a socket.
  QElapsedTimer waited;
  waited.start();
  while (!done() && waited.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    clock.flush();
    QThread::msleep(2);
  }
}

void signIn(KivoraState& state) {
  const Json user = {{"id", "901"}, {"username", "ana"}, {"display_name", "Ana"}, {"avatar_url", "/api/v1/files/1"},
                     {"bio", "Here to learn."}, {"flags", Json::object()}};
  QCoro::waitFor(state.session().acceptSession(Json{{"user", user}, {"access", "screens"}}, false));
  // The number in the key is the id of the user above, so the two must change together.
  if (Preferences* prefs = state.preferences()) prefs->setBool(QStringLiteral("mission:call:901"), true);
  state.notifyListeners();
}

}  // namespace

void renderMissionsScreens(QApplication& app, const QDir& out) {
  QTemporaryDir dir;
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const QString bname = QLatin1String(b == Brightness::dark ? "dark" : "light");
    applyKivoraTheme(app, kivoraTheme(b, QStringLiteral("en"), false), KTextScaler::application());
    for (int width : {1280, 420}) {
      for (const char* which : {"missions", "free-library"}) {
        const bool library = QLatin1String(which) == QLatin1String("free-library");
        FakeClock clock;
        CannedService api{200, library ? QByteArray(kPacks) : QByteArray("{}")};
        api.file("/api/v1/files/1", "image/png", tile(QColor(0x8B, 0x5C, 0xF6)));
        api.file("/api/v1/files/2", "image/png", tile(QColor(0xC6, 0xE8, 0x4A)));
        // Page, width and brightness are all in the name, so each pass opens a preferences file of
        // its own.
        const QString prefs = dir.filePath(QStringLiteral("%1-%2-%3.json").arg(QLatin1String(which)).arg(width).arg(bname));
        std::unique_ptr<KivoraState> state = offlineState(clock, prefs, QStringLiteral("en-US"), api.apiBase());
        KivoraStateContext context(*state);
        {
          // This inner scope destroys the window, and the page it owns, before dispose() runs
          // below.
          QWidget window;
          KivoraContext::provide(&window, &context);
          // The last argument is true for the 420 pixel window and false for the 1280 one.
          KivoraTheme::setFor(&window, &kivoraTheme(b, QStringLiteral("en"), width < 900));
          window.setAutoFillBackground(true);
          window.resize(width, 900);
          signIn(*state);
          QWidget* page = nullptr;
          if (library) {
            auto* free = new FreeLibraryPage(freeLibraryDeps(*state), &window);
            page = free;
            // The window has no layout, so the page gets its size by hand.
            page->setGeometry(window.rect());
            window.show();
            settleUntil(clock, [&] { return free->catalog() != FreeLibraryPage::Catalog::pending; });
          } else {
            MissionsDeps deps = missionsDeps(*state);
            // The hero carousel has its own pictures; here the page alone.
            deps.hero = nullptr;
            page = new MissionsPage(deps, &window);
            page->setGeometry(window.rect());
            window.show();
          }
          // The previews come over the socket and decode off the thread.
          QElapsedTimer pictures;
          pictures.start();
          // The condition looks only at elapsed time, so this pumps events for about 800 ms, well
          // inside the ten second limit.
          settleUntil(clock, [&] { return pictures.elapsed() > 800; });
          settleFrames(clock);
          savePicture(window, out.filePath(QStringLiteral("%1-%2-%3.png").arg(QLatin1String(which)).arg(width).arg(bname)));
        }
        state->dispose();
      }
    }
  }
}

}  // namespace kivora
