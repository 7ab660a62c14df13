/*
 * Saves pictures of the registered games page, alone in a window or inside the settings.
 * pictureGames paints the cover files and lists five games once; for each picture
 * renderGamesScreens then puts a PictureGameLibrary into a new state, signs in, and fills the
 * state by scanning and by adding games by hand. The page is built only after that, and
 * settleCovers gives its images time to load before the window is saved. The scene name decides
 * which of these steps run.
 */
#include "games_screens.h"

#include "picture_steps.h"

#include "offline_state.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "model/async/detach.h"
#include "platform/preferences.h"
#include "services/desktop/game_library_interface.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/games/registered_games.h"
#include "ui/kivora_state_context.h"
#include "ui/shell/page_router.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

namespace {

// A library that finds the listed games, or, told to, scans for as long as
// the picture takes.
class PictureGameLibrary final : public GameLibrary {
 public:
  QCoro::Task<std::vector<InstalledGame>> scan() override {
    // The wait uses a real QTimer and not the FakeClock, so advancing the picture's clock cannot
    // end the scan early.
    if (endless) {
      QTimer wait;
      wait.setSingleShot(true);
      wait.start(std::chrono::hours(1));
      co_await qCoro(wait).waitForTimeout();
    }
    co_return games;
  }
  void dispose() override {}
  // Read when a scan runs, so both fields have to be set before scanGameLibrary is called.
  std::vector<InstalledGame> games;
  bool endless = false;
};

// Launcher art of the kind Steam keeps: a tall cover with its own colours.
QString paintArt(const QDir& dir, const QString& name, QColor top, QColor bottom, bool icon) {
  QImage image(icon ? QSize(64, 64) : QSize(300, 450), QImage::Format_ARGB32);
  // A new QImage holds undefined pixels. The icon's circle leaves the corners unpainted, so they
  // must be cleared first.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, image.height());
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  if (icon) {
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    // A circle of 56 leaves a margin of 4 on each side of the 64 pixel icon; the white dot of 20
    // at 22 sits in its middle.
    p.drawEllipse(QRectF(4, 4, 56, 56));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(22, 22, 20, 20));
  } else {
    p.fillRect(image.rect(), g);
    p.setBrush(QColor(255, 255, 255, 60));
    p.setPen(Qt::NoPen);
    // Centred across the cover: 60 + 180 + 60 gives the width of 300.
    p.drawEllipse(QRectF(60, 90, 180, 180));
    p.setPen(Qt::white);
    QFont f;
    f.setPixelSize(34);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(0, 320, 300, 80), Qt::AlignCenter, name.toUpper());
  }
  // Painting is ended before the image is saved.
  p.end();
  // The name and kind make the path, such as portal-art.png, so two games with the same name and
  // kind would overwrite each other's file.
  QString path = dir.filePath(name + (icon ? QStringLiteral("-icon.png") : QStringLiteral("-art.png")));
  image.save(path);
  return path;
}

std::vector<InstalledGame> pictureGames(const QDir& dir) {
  auto game = [](const char* id, const char* name, const char* source) {
    InstalledGame g;
    g.id = QString::fromLatin1(id);
    // Names are read as UTF-8 so they may hold any letters; ids and sources are plain ASCII.
    g.name = QString::fromUtf8(name);
    g.source = QString::fromLatin1(source);
    g.installPath = QStringLiteral("/home/ana/Games/") + g.name;
    return g;
  };
  // The list mixes what a game can bring: Portal 2 and TUNIC have a cover, Hades only an icon, and
  // Celeste and Outer Wilds no image, so the page has to draw each case.
  InstalledGame portal = game("steam:620", "Portal 2", "Steam");
  portal.artPath = paintArt(dir, QStringLiteral("portal"), QColor(0x2b, 0x5f, 0x8a), QColor(0x0e, 0x1a, 0x2b), false);
  InstalledGame hades = game("steam:1145360", "Hades", "Steam");
  hades.iconPath = paintArt(dir, QStringLiteral("hades"), QColor(0xd3, 0x4a, 0x2a), QColor(0x5a, 0x10, 0x0a), true);
  InstalledGame tunic = game("epic:tunic", "TUNIC", "Epic Games");
  tunic.artPath = paintArt(dir, QStringLiteral("tunic"), QColor(0x3f, 0xa3, 0x6b), QColor(0x1d, 0x3b, 0x2a), false);
  InstalledGame celeste = game("epic:celeste", "Celeste", "Epic Games");
  InstalledGame outer = game("steam:753640", "Outer Wilds: Echoes of the Eye", "Steam");
  return {portal, hades, tunic, celeste, outer};
}

// The pictures' covers are decoded on workers; they come back meanwhile.
void settleCovers(FakeClock& clock) {
  // Settling and waiting alternate because a frame can start new decoding and a finished image
  // needs the event loop to reach the page. Each wait ends after 200 ms at the latest, so ten
  // rounds add at most about two seconds; the last settle picks up what the final wait finished.
  for (int i = 0; i < 10; ++i) {
    settleFrames(clock);
    QThreadPool::globalInstance()->waitForDone(200);
  }
  settleFrames(clock);
}

void signIn(KivoraState& state, bool teen) {
  const Json session = {{"user", {{"id", "1"}, {"username", "ana"}, {"age_group", teen ? "teen" : "adult"}}},
                        {"access", "screens"}};
  QCoro::waitFor(state.session().acceptSession(session, false));
}

}  // namespace

void renderGamesScreens(QApplication& app, const QDir& out) {
  // Holds the cover files as well as the preferences, so it has to last until the last picture is
  // saved.
  QTemporaryDir dir;
  const QDir pictures(dir.path());
  const std::vector<InstalledGame> games = pictureGames(pictures);
  const bool reduced = KMotion::userReduceMotion();
  // The scan's moving bar stands still in a picture.
  KMotion::setUserReduceMotion(true);
  struct Width {
    const char* name;
    int width;
    bool phone;
  };
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const char* bname = b == Brightness::dark ? "dark" : "light";
    for (Width w : {Width{"desktop", 1100, false}, Width{"phone", 420, true}}) {
      for (const char* scene : {"cards", "list", "empty", "scanning", "teen", "settings"}) {
        const QString sceneName = QString::fromLatin1(scene);
        // The page as the settings show it, on their "activity" section:
        // the desktop's navigation beside it.
        const bool inSettings = sceneName == QLatin1String("settings");
        // Six desktop scenes and five phone ones make 22 pictures over both brightnesses.
        if (inSettings && w.phone) continue;
        FakeClock clock;
        // A borrowed pointer: the services own the library, and the setup callback keeps its
        // address so that the scene can fill it afterwards. The callback has to run before
        // offlineState returns, since the pointer is used below without a check.
        PictureGameLibrary* library = nullptr;
        auto state = offlineState(clock, dir.filePath(QStringLiteral("prefs-games-%1.json").arg(sceneName)),
                                  QStringLiteral("en-US"), QStringLiteral("http://127.0.0.1:9/api/v1"),
                                  [&library](KivoraServices& services) {
                                    auto made = std::make_unique<PictureGameLibrary>();
                                    library = made.get();
                                    services.gameLibrary = std::move(made);
                                  });
        QCoro::waitFor(state->initialize());
        const bool teen = sceneName == QLatin1String("teen");
        signIn(*state, teen);
        // The settings are copied, two keys are changed and the whole record is put back, which
        // keeps its other values.
        Json settings = state->desktop().settings();
        settings["games_scan"] = !teen;
        settings["activity_enabled"] = !teen;
        state->desktop().setSettings(std::move(settings));
        // The empty scene skips the library, the scan and the manual games. In the cards scene the
        // five listed games are followed by two manual ones, seven in all.
        if (sceneName != QLatin1String("empty")) {
          library->games = games;
          library->endless = sceneName == QLatin1String("scanning");
          // This scan would hold a waiting caller for an hour, so it is detached and still running
          // when the picture is taken. The teen scene starts no scan.
          if (sceneName == QLatin1String("scanning"))
            detach(state->voice().scanGameLibrary(), "picture scan");
          else if (!teen)
            QCoro::waitFor(state->voice().scanGameLibrary());
          if (sceneName != QLatin1String("scanning")) {
            QCoro::waitFor(state->voice().addManualGame(QStringLiteral("Chess")));
            QCoro::waitFor(state->voice().addManualGame(QStringLiteral("Crossword of the week")));
          }
        }
        // The view is stored before the page is built, so the page can open with it. It is written
        // for each scene, as "cards" for all but the list scene.
        if (Preferences* prefs = state->preferences())
          prefs->setString(QStringLiteral("registered-games-view"),
                           sceneName == QLatin1String("list") ? QStringLiteral("list") : QStringLiteral("cards"));
        const KivoraTheme& theme = kivoraTheme(b, QStringLiteral("en"), w.phone);
        applyKivoraTheme(app, theme, KTextScaler::application());
        QWidget window;
        KivoraStateContext context(*state);
        KivoraContext::provide(&window, &context);
        KivoraTheme::setFor(&window, &theme);
        window.setAutoFillBackground(true);
        window.resize(w.width, 900);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        if (inSettings) {
          // The section is opened before the settings page is built, so the page comes up on it.
          state->navigation().openSettings(QStringLiteral("activity"));
          column->addWidget(routePage(*state, QStringLiteral("settings"), &window), 1);
        } else {
          column->addWidget(new RegisteredGames(registeredGamesDeps(*state), &window), 1);
        }
        window.show();
        // The state was filled before the page existed, so its listeners are told once more now
        // that the page is there.
        state->notifyListeners();
        settleCovers(clock);
        const QString name =
            QStringLiteral("games-%1-%2-%3.png").arg(QLatin1String(w.name), QLatin1String(bname), sceneName);
        const QString path = out.filePath(name);
        // A failed save is reported and the remaining pictures are still taken.
        if (!window.grab().save(path))
          std::fprintf(stderr, "kivora-screens: cannot write %s\n", qPrintable(path));
        else
          std::printf("%s\n", qPrintable(path));
        state->dispose();
      }
    }
  }
  // The setting is shared by the whole process, so the caller gets back the value it had.
  KMotion::setUserReduceMotion(reduced);
}

}  // namespace kivora
