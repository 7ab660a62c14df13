/*
 * Paints the learning widgets in a window without a real server and saves each view as a PNG. Both
 * brightnesses run through the two widths first, then draw one banner and one start-up picture.
 * Each picture builds a Scene with its own clock, canned API, state and window, signs a user in
 * where the view needs one, lets the widget settle and grabs the window. The online and offline
 * learn scenes share one preferences file, so the online scene has to run first.
 */
#include "learning_screens.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include "canned_service.h"
#include "offline_state.h"
#include "picture_steps.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_icon.h"
#include "ui/kivora_state_context.h"
#include "ui/learning/learn_page.h"
#include "ui/learning/learning_banner.h"
#include "ui/learning/learning_invitation.h"
#include "ui/learning/learning_startup.h"
#include "ui/learning/wiki_article_view.h"
#include "ui/shell/learning_screen_deps.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

namespace {

// The path points into the source tree named at compile time, so the tree has to be in place when
// the tool runs. A document that cannot be opened comes back as an empty array, without an error.
QByteArray wikiFile(const QString& lang, const QString& name) {
  QFile f(QStringLiteral(KIVORA_SOURCE_DIR "/tools/devservice/seed/wiki/") + lang + QLatin1Char('/') + name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The wiki's documents of one language, and its cover picture.
void serveWiki(CannedService& wiki, const QString& lang) {
  // A page that a scene follows a link to needs its slug in this list; trilha-iniciante is the one
  // opened below.
  for (const char* slug : {"indice", "aprender", "primeiros-passos", "trilha-iniciante", "trilha-amigos",
                           "trilha-comunidade", "trilha-criador"})
    wiki.file(QByteArray("/kivora/") + slug + ".json", "application/json",
              wikiFile(lang, QString::fromLatin1(slug) + QStringLiteral(".json")));
  QFile cover(QStringLiteral(KIVORA_SOURCE_DIR "/tools/devservice/seed/wiki/capa.png"));
  const QByteArray png = cover.open(QIODevice::ReadOnly) ? cover.readAll() : QByteArray();
  // The same bytes are registered under two paths, so a document may name the cover either way.
  wiki.file("/midia/kivora/7c0d4d7f2f3a6b1e9c58a0e4b2d6f8a1c3e5b7d9f1a3c5e7b9d1f3a5c7e9b1d3/capa.png", "image/png", png);
  wiki.file("/kivora/midia/capa.png", "image/png", png);
}

// Cuts the last 7 characters, the length of "/api/v1", without looking at them: a base of 28
// characters keeps its first 21. The result is right only while apiBase() ends in exactly that
// suffix.
QString wikiBase(const CannedService& wiki) {
  QString base = wiki.apiBase();
  base.chop(QStringLiteral("/api/v1").size());
  return base;
}

// Blocks until the session is accepted and only then hands over the learning progress, so the
// settings arrive for a signed-in account. The progress argument is the text of a JSON object;
// "{}" stands for an account with nothing recorded.
void signInNew(KivoraState& state, const char* progress) {
  const Json user = {{"id", "901"},          {"username", "ana"},   {"display_name", "Ana"},
                     {"created_at", "2026-12-01T10:00:00Z"}, {"flags", Json::object()}};
  QCoro::waitFor(state.session().acceptSession(Json{{"user", user}, {"access", "screens"}}, false));
  state.desktop().receiveAccountSettings(Json{{"learning", parseJson(QByteArray(progress))}}, false);
  state.notifyListeners();
}

// Polls the condition before each round, so one that already holds costs no wait. After 10 seconds
// it returns without a sign of failure, and the caller goes on to picture whatever the window
// shows by then.
template <typename Done>
void settleUntil(FakeClock& clock, Done done) {
  // Real time: the wiki answers over a socket.
  QElapsedTimer waited;
  waited.start();
  while (!done() && waited.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    clock.flush();
    QThread::msleep(2);
  }
}

// Everything one picture needs, bound to one window. The theme and context are attached before the
// caller adds any child, and a width under 900 selects the phone theme. The state is disposed in
// the destructor's body, while the window and its widgets still exist.
struct Scene {
  Scene(const QString& prefs, Brightness b, QSize size)
      : state(offlineState(clock, prefs, QStringLiteral("en-US"), api.apiBase())),
        context(*state),
        theme(&kivoraTheme(b, QStringLiteral("en"), size.width() < 900)) {
    KivoraContext::provide(&window, &context);
    KivoraTheme::setFor(&window, theme);
    window.setAutoFillBackground(true);
    window.resize(size);
  }
  ~Scene() { state->dispose(); }

  // The order of these members matters: the state is built from the clock and the API's base, so
  // both come before it, and the window comes last so that its widgets are destroyed before the
  // state they use.
  FakeClock clock;
  CannedService api{200, QByteArray("{}")};
  std::unique_ptr<KivoraState> state;
  KivoraStateContext context;
  // Not owned: this is the address of the theme that kivoraTheme() returns by reference.
  const KivoraTheme* theme;
  QWidget window;
};

}  // namespace

void renderLearningScreens(QApplication& app, const QDir& out) {
  // Holds the preferences files of all scenes and is deleted with them on return, so no run sees
  // the progress of an earlier one.
  QTemporaryDir dir;
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const QString bname = QLatin1String(b == Brightness::dark ? "dark" : "light");
    applyKivoraTheme(app, kivoraTheme(b, QStringLiteral("en"), false), KTextScaler::application());
    for (int width : {1280, 420}) {
      // Used by both the online and the offline scene below; this shared file is what carries the
      // stored wiki copies from one to the other.
      const QString prefs = dir.filePath(QStringLiteral("learn-%1-%2.json").arg(width).arg(bname));
      const QString stem = QStringLiteral("learn-%1-%2-").arg(width).arg(bname);
      {
        // Declared before the scene so that it outlives the page that loads from it, and confined
        // to this block so that it is gone when the offline scene starts.
        CannedService wiki(404, QByteArray());
        serveWiki(wiki, QStringLiteral("en"));
        Scene s(prefs, b, QSize(width, 900));
        signInNew(*s.state, R"({"profile":"iniciante","invited":true,"simple":true,"active":true,"cursor":2,
                              "done":["basic:friends","basic:appearance"],"skipped":[]})");
        s.state->navigation().open(QStringLiteral("learn"));
        LearningDeps deps = learningDeps(*s.state);
        // The site has to be replaced before the page is built, since the page receives these deps
        // in its constructor.
        deps.site = WikiSite::fromBase(wikiBase(wiki));
        auto* page = new LearnPage(deps, &s.window);
        page->setGeometry(s.window.rect());
        s.window.show();
        settleUntil(s.clock, [&] { return !page->loading(); });
        settleFrames(s.clock);
        savePicture(s.window, out.filePath(stem + QStringLiteral("index.png")));
        page->followLink(QUrl(QStringLiteral("trilha-iniciante")));
        // The index has already finished loading, so a false loading() alone would not prove that
        // the article arrived; the article itself is checked too.
        settleUntil(s.clock, [&] { return page->article().has_value() && !page->loading(); });
        // The view is looked up anew in each round and may still be null. Its pictures are waited
        // for separately, or the cover could be absent from the grab.
        settleUntil(s.clock, [&] {
          auto* view = page->findChild<WikiArticleView*>();
          return view && view->loadedImages() >= 1;
        });
        settleFrames(s.clock);
        settleFrames(s.clock);
        savePicture(s.window, out.filePath(stem + QStringLiteral("article.png")));
      }
      {
        // The same device later without the wiki: the stored copies.
        Scene s(prefs, b, QSize(width, 900));
        signInNew(*s.state, R"({"profile":"iniciante","invited":true,"simple":true,"active":false,"cursor":6,
                              "done":["basic:friends","basic:appearance","basic:privacy"],"skipped":["basic:help"]})");
        s.state->navigation().open(QStringLiteral("learn"));
        LearningDeps deps = learningDeps(*s.state);
        // This run starts no server at that address, so the page has to manage with what the
        // online scene stored.
        deps.site = WikiSite::fromBase(QStringLiteral("http://127.0.0.1:9"));
        auto* page = new LearnPage(deps, &s.window);
        page->setGeometry(s.window.rect());
        s.window.show();
        settleUntil(s.clock, [&] { return !page->loading(); });
        page->followLink(QUrl(QStringLiteral("trilha-iniciante")));
        settleUntil(s.clock, [&] { return page->article().has_value() && !page->loading(); });
        settleFrames(s.clock);
        savePicture(s.window, out.filePath(stem + QStringLiteral("offline.png")));
      }
      {
        // A preferences file of its own keeps the learn scenes' progress out of the invitation.
        Scene s(dir.filePath(QStringLiteral("invite-%1-%2.json").arg(width).arg(bname)), b, QSize(width, 640));
        // The empty progress has no "invited" entry, which the other signed-in scenes set to true.
        signInNew(*s.state, "{}");
        s.state->navigation().open(QStringLiteral("home"));
        auto* column = new QVBoxLayout(&s.window);
        column->setContentsMargins(0, 0, 0, 0);
        if (width >= 900) {
          // The title bar's inbox button, with the card hanging from it.
          auto* bar = new QWidget;
          bar->setFixedHeight(36);
          auto* row = new QHBoxLayout(bar);
          row->addStretch(1);
          auto* holder = new QWidget;
          auto* holderRow = new QHBoxLayout(holder);
          holderRow->setContentsMargins(0, 0, 0, 0);
          auto* inbox = new KIcon(KIconData(KLineGlyph::inbox), QStringLiteral("inbox"), [] {});
          inbox->setObjectName(QStringLiteral("learning-inbox-anchor"));
          holderRow->addWidget(inbox);
          row->addWidget(holder);
          row->addSpacing(96);
          column->addWidget(bar);
          column->addStretch(1);
          // The wide form gets the holder as its anchor and is not put in a layout; the narrow
          // form below gets nullptr and sits in the column like any other widget.
          new LearningInvitation(learningDeps(*s.state), holder, holder);
        } else {
          auto* side = new QWidget;
          auto* sideColumn = new QVBoxLayout(side);
          sideColumn->addWidget(new LearningInvitation(learningDeps(*s.state), nullptr));
          sideColumn->addStretch(1);
          column->addWidget(side);
        }
        s.window.show();
        settleFrames(s.clock);
        savePicture(s.window, out.filePath(QStringLiteral("learning-invitation-%1-%2.png").arg(width).arg(bname)));
      }
    }
    {
      // At 720 pixels the scene falls under the 900 limit, so the banner is drawn with the phone
      // theme.
      Scene s(dir.filePath(QStringLiteral("banner-%1.json").arg(bname)), b, QSize(720, 340));
      signInNew(*s.state, R"({"profile":"amigos","invited":true,"active":true,"cursor":2,
                            "done":["basic:friends"],"skipped":[]})");
      s.state->navigation().open(QStringLiteral("friends"));
      auto* banner = new LearningBanner(learningDeps(*s.state), &s.window);
      banner->setContentsMargins(8, 8, 8, 8);
      banner->setGeometry(s.window.rect());
      s.window.show();
      settleFrames(s.clock);
      savePicture(s.window, out.filePath(QStringLiteral("learning-banner-%1.png").arg(bname)));
    }
    {
      // No account is signed in here, unlike in the other scenes.
      Scene s(dir.filePath(QStringLiteral("startup-%1.json").arg(bname)), b, QSize(1280, 800));
      auto* screen = new LearningStartup(learningStartupDeps(*s.state), &s.window);
      screen->setGeometry(s.window.rect());
      s.window.show();
      settleFrames(s.clock);
      savePicture(s.window, out.filePath(QStringLiteral("startup-%1.png").arg(bname)));
    }
  }
}

}  // namespace kivora
