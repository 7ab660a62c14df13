/*
 * Builds the call widgets on an offline state with made-up people and saves them as PNG files. For
 * each brightness it makes a state, swaps the video renderers for painted ones, then renders four
 * desktop scenes, a page of glyphs and a narrow window with a dialog. Each picture has its own
 * top-level widget, which is destroyed before the state is disposed of. A fake clock is shared by
 * the state and the settling of frames, so changes to a widget are followed by settleFrames()
 * before the picture is saved. The overlay window comes last, outside the brightness loop.
 */
#include "call_screens.h"

#include "offline_state.h"
#include "picture_steps.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>
#include <qcoro/qcorotask.h>

#include "model/async/detach.h"
#include "runner/call_overlay_window.h"
#include "runner/engine_window.h"
#include "services/voice/video_renderer.h"
#include "state/kivora_state.h"
#include "ui/call/call_connection.h"
#include "ui/call/call_deps.h"
#include "ui/call/call_fullscreen.h"
#include "ui/call/call_media.h"
#include "ui/call/call_mosaic.h"
#include "ui/call/call_sheet.h"
#include "ui/call/call_symbols.h"
#include "ui/call/connection_details.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/call_glyph.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kivora_state_context.h"

namespace kivora {

namespace {

// A camera of a picture: a gradient with the person's initial, handed over
// as its first frame at once.
class PictureVideoRenderer final : public VideoRenderer {
 public:
  QCoro::Task<void> initialize() override { co_return; }
  // Paints at the target size if one is already known, otherwise at 640 by 360, so a frame exists
  // as soon as the source is set.
  QCoro::Task<void> setSource(QString stream, std::optional<QString>) override {
    stream_ = stream;
    paint(size_.isEmpty() ? QSize(640, 360) : size_);
    co_return;
  }
  QCoro::Task<void> dispose() override { co_return; }
  QImage frame() const override { return frame_; }
  // Before a source is set this just remembers the size, so setSource() and setTargetSize() may
  // come in either order.
  void setTargetSize(QSize size) override {
    size_ = size;
    if (!stream_.isEmpty()) paint(size);
  }

 private:
  void paint(QSize size) {
    frame_ = QImage(size, QImage::Format_RGB32);
    // Both hues come from the stream's name, so a tile keeps its colours when it is repainted at
    // another size. A hash of 1000 gives the hues 280 and 142.
    const uint hash = qHash(stream_);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor::fromHsv(int(hash % 360), 120, 150));
    g.setColorAt(1, QColor::fromHsv(int((hash / 7) % 360), 160, 70));
    QPainter p(&frame_);
    p.fillRect(frame_.rect(), g);
    p.setPen(QColor(255, 255, 255, 200));
    QFont f = p.font();
    // A third of the height, but at least 12 pixels: a frame 360 high gets 120, one 30 high gets
    // 12.
    f.setPixelSize(std::max(12, size.height() / 3));
    f.setBold(true);
    p.setFont(f);
    p.drawText(frame_.rect(), Qt::AlignCenter, stream_.left(1).toUpper());
    // Comes after the drawing, so a listener that calls frame() gets the finished picture.
    emit frameReady();
  }
  QString stream_;
  QSize size_;
  QImage frame_;
};

// One made-up participant. With `screen` set, the person shares a screen in place of a camera.
struct Person {
  const char* id;
  const char* name;
  bool speaking;
  bool screen;
};

// Some ids are also written out further down: u1 in the tile builder, u2 on the connection badge
// and u3, the one with a shared screen, as the focused tile. Change them together.
const Person kPeople[] = {{"u1", "Ana", true, false},   {"u2", "Bruno", false, false}, {"u3", "Chiyo", false, true},
                          {"u4", "Dara", false, false}, {"u5", "Emil", false, false},  {"u6", "Femi", true, false}};

// Turns the people into mosaic tiles. The stream names are made from the person's name because the
// painted renderer shows a stream's first letter: "Ana" gives A, and "Chiyo-screen" gives C.
std::vector<MosaicTile> pictureTiles(const CallDeps& deps) {
  std::vector<MosaicTile> tiles;
  for (const Person& p : kPeople) {
    VoicePerson person;
    person.id = QString::fromLatin1(p.id);
    person.name = QString::fromLatin1(p.name);
    if (p.screen) {
      person.stream = person.name + QStringLiteral("-screen");
    } else {
      person.cameraStream = person.name;
    }
    MosaicTile tile;
    tile.id = person.id;
    tile.label = person.name;
    tile.kind = p.screen ? MosaicKind::screen : MosaicKind::camera;
    tile.speaking = p.speaking;
    tile.allowFullscreen = true;
    // Captures copies of deps and the person, because the builder can be called after this loop
    // and its locals are gone.
    tile.builder = [deps, person](MosaicSlot) -> QWidget* {
      return participantMedia(deps, person, true, person.id == QLatin1String("u1"));
    };
    tiles.push_back(tile);
  }
  return tiles;
}

void save(QWidget& w, const QString& path) { savePicture(w, path); }

// Gives the same fixed reading at every call and finishes without suspending. The entries follow
// the WebRTC statistics, where times are in seconds: a round trip of 0.046 is 46 ms and a jitter
// of 0.004 is 4 ms.
QCoro::Task<std::optional<ConnectionReading>> pictureReading() {
  ConnectionReading r;
  r.route = QStringLiteral("turn");
  r.server = QStringLiteral("turn.kivora.test:3478");
  r.stats.push_back({QStringLiteral("pair"), QStringLiteral("candidate-pair"),
                     Json{{"state", "succeeded"}, {"nominated", true}, {"currentRoundTripTime", 0.046}},
                     std::nullopt, QString()});
  r.stats.push_back({QStringLiteral("in"), QStringLiteral("inbound-rtp"),
                     Json{{"kind", "video"}, {"jitter", 0.004}, {"packetsReceived", 900}, {"packetsLost", 9},
                          {"frameWidth", 1280}, {"frameHeight", 720}, {"framesPerSecond", 30}},
                     QStringLiteral("camera"), QString()});
  r.stats.push_back({QStringLiteral("scr"), QStringLiteral("inbound-rtp"),
                     Json{{"kind", "video"}, {"frameWidth", 1920}, {"frameHeight", 1080}, {"framesPerSecond", 15}},
                     QStringLiteral("screen"), QString()});
  co_return r;
}

// Lays out one column per glyph kind: the first row with the flag off, the second with it on, the
// third smaller and in the primary colour. The page must already have its theme, which is read
// here, and it owns the widgets made.
QWidget* glyphsPage(QWidget* page) {
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(24, 24, 24, 24);
  grid->setSpacing(18);
  using K = CallGlyphKind;
  int col = 0;
  for (K kind : {K::microphone, K::camera, K::flip, K::speaker, K::headphones, K::hangUp, K::invite, K::chat,
                 K::screen, K::party}) {
    grid->addWidget(new CallGlyph(kind, false, 32, std::nullopt, {}, page), 0, col);
    grid->addWidget(new CallGlyph(kind, true, 32, std::nullopt, {}, page), 1, col);
    // The flag is on for the microphone alone in this row.
    grid->addWidget(new CallGlyph(kind, kind == K::microphone, 20, KivoraTheme::of(page).colors.primary, {}, page), 2,
                    col);
    ++col;
  }
  grid->addWidget(new CallSymbol(32, std::nullopt, page), 3, 0);
  auto* plate = new QWidget(page);
  plate->setFixedSize(44, 44);
  // A plain child widget does not paint its palette's window colour by itself; without this the
  // plate would be invisible.
  plate->setAutoFillBackground(true);
  QPalette pal = plate->palette();
  pal.setColor(QPalette::Window, KivoraTheme::of(page).colors.error);
  plate->setPalette(pal);
  auto* hangUp = new CallHangUp(plate);
  hangUp->move(8, 8);
  grid->addWidget(plate, 3, 1);
  return page;
}

}  // namespace

void renderCallScreens(QApplication& app, const QDir& out) {
  QTemporaryDir dir;
  // The setting is static and outlives this function, so the value found here is put back at the
  // end.
  const bool reduced = KMotion::userReduceMotion();
  KMotion::setUserReduceMotion(true);
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const QString bname = b == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
    // Declared before the state, so it is destroyed after it.
    FakeClock clock;
    auto state = offlineState(clock, dir.filePath(QStringLiteral("prefs-call-%1.json").arg(bname)),
                              QStringLiteral("en-US"));
    // Runs the event loop until the state is ready, as everything below reads from it.
    QCoro::waitFor(state->initialize());
    KivoraStateContext context(*state);
    CallDeps deps = callDeps(*state);
    // Has to come before pictureTiles(), whose builders copy deps; copies taken earlier would keep
    // the former renderers.
    deps.renderers = [] { return std::make_unique<PictureVideoRenderer>(); };
    deps.neighbours = callNeighbours(deps);
    // Holds the state by reference, as does every copy of it, so none may be called once the state
    // is gone.
    const auto t = [&state](const char* key) { return state->t(QString::fromLatin1(key)); };

    // Each scene gets a new window and mosaic, so focus or an open panel does not carry over into
    // the next picture.
    for (const char* scene : {"mosaic", "focused", "fullscreen", "connection"}) {
      const QString sceneName = QString::fromLatin1(scene);
      const KivoraTheme& theme = kivoraTheme(b, QStringLiteral("en"), false);
      applyKivoraTheme(app, theme, KTextScaler::application());
      QWidget window;
      KivoraContext::provide(&window, &context);
      KivoraTheme::setFor(&window, &theme);
      window.setAutoFillBackground(true);
      QPalette pal = window.palette();
      pal.setColor(QPalette::Window, KivoraSurfaces::ofTheme(theme).base);
      window.setPalette(pal);
      window.resize(1280, 760);
      auto* mosaic = new CallMosaic(pictureTiles(deps), callMosaicLabels(deps), KivoraSurfaces::ofTheme(theme).online,
                                    false, [](bool, MosaicTile) -> QCoro::Task<void> { co_return; }, &window);
      // Leaves a margin of 16 on each side of the 1280 by 760 window.
      mosaic->setGeometry(16, 16, 1248, 728);
      window.show();
      settleFrames(clock);
      if (sceneName == QLatin1String("focused") || sceneName == QLatin1String("fullscreen"))
        mosaic->focus(QStringLiteral("u3"));
      settleFrames(clock);
      // Started without being awaited, because the picture is taken while the view is open; it is
      // closed after saving.
      if (sceneName == QLatin1String("fullscreen")) detach(mosaic->fullscreen(QStringLiteral("u3")), "picture");
      if (sceneName == QLatin1String("connection")) {
        auto* badge = new CallConnectionBadge(connectionBadgeDeps(deps), QStringLiteral("u2"),
                                              QStringLiteral("Bruno"), QStringLiteral("medium"), &window);
        badge->move(40, 40);
        // The window is already visible, and Qt does not show children added after that by itself.
        badge->show();
        auto* indicator = new ConnectionIndicator(QStringLiteral("good"), QStringLiteral("p2p"), deps.texts.t, &window);
        indicator->move(80, 40);
        indicator->show();
        indicator->click();
        auto* panel = new ConnectionDetails([] { return pictureReading(); }, t("yourConnection"), deps.texts.t,
                                            &window);
        panel->setAutoFillBackground(true);
        QPalette pp = panel->palette();
        pp.setColor(QPalette::Window, KivoraSurfaces::ofTheme(theme).high);
        panel->setPalette(pp);
        panel->setFixedWidth(360);
        // With its width of 360 the panel ends at 1240, 40 pixels short of the window's right
        // edge.
        panel->move(880, 40);
        panel->show();
        panel->adjustSize();
        // Two readings, so the rates show.
        settleFrames(clock);
        clock.advance(3000);
        settleFrames(clock);
        // Sized again because the readings can change the height of the content.
        panel->adjustSize();
      }
      settleFrames(clock);
      save(window, out.filePath(QStringLiteral("call-desktop-%1-%2.png").arg(bname, sceneName)));
      // Null unless the fullscreen view is open. Closing it and settling lets the detached call
      // react while the mosaic still exists.
      if (MosaicFullscreen* view = mosaic->fullscreenView()) view->close();
      settleFrames(clock);
    }

    {
      const KivoraTheme& theme = kivoraTheme(b, QStringLiteral("en"), false);
      applyKivoraTheme(app, theme, KTextScaler::application());
      QWidget page;
      KivoraContext::provide(&page, &context);
      // The theme must be attached before glyphsPage(), which looks it up from the page while
      // creating the glyphs.
      KivoraTheme::setFor(&page, &theme);
      page.setAutoFillBackground(true);
      page.resize(560, 240);
      glyphsPage(&page);
      page.show();
      settleFrames(clock);
      save(page, out.filePath(QStringLiteral("call-glyphs-%1.png").arg(bname)));
    }

    {
      const KivoraTheme& theme = kivoraTheme(b, QStringLiteral("en"), true);
      applyKivoraTheme(app, theme, KTextScaler::application());
      QWidget window;
      KivoraContext::provide(&window, &context);
      KivoraTheme::setFor(&window, &theme);
      window.setAutoFillBackground(true);
      window.resize(420, 860);
      window.show();
      settleFrames(clock);
      // The callback for closing is ignored: nothing in this dialog closes it, so that is done
      // from outside after saving.
      CallDialogBuilder output = [t](std::function<void()>) {
        CallDialogSpec spec;
        spec.titleText = t("connectionDetails");
        auto* body = new QLabel(t("connectionMeasuredHere"));
        body->setWordWrap(true);
        spec.content = body;
        return spec;
      };
      detach(adaptiveCallDialog(&window, output), "picture sheet");
      settleFrames(clock);
      save(window, out.filePath(QStringLiteral("call-phone-%1-sheet.png").arg(bname)));
      // Closes without a result, then settles, so the waiting dialog call can proceed before its
      // window is destroyed.
      for (KDialogHost* d : KDialogHost::openIn(&window)) d->close(std::nullopt);
      settleFrames(clock);
    }
    // The widgets above lived in inner scopes and are gone by now, so none of them outlasts the
    // state's disposal.
    state->dispose();
  }

  {
    CallOverlayWindow overlay;
    // Covers a plain name, one with an ampersand, which mnemonic handling could swallow, and one
    // too long for its row.
    QList<OverlayPerson> people{{QStringLiteral("Ana"), true, false},
                                {QStringLiteral("Bruno & Co"), false, true},
                                {QStringLiteral("Chiyo with a very long display name that does not fit"), false,
                                 false}};
    // When the overlay cannot be shown or has no window, its picture is left out and the run
    // carries on.
    if (overlay.show(people) && overlay.window()) save(*overlay.window(), out.filePath(QStringLiteral("call-overlay-window.png")));
  }
  KMotion::setUserReduceMotion(reduced);
}

}  // namespace kivora
