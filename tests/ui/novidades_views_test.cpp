// The what's-new dialog and the release-notes screen as a person meets
// them: the dialog paged by Enter and shown once per version, the screen's
// cards, its empty state, its reload, and the news page of the shell.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include "modules/novidades/modal_novidades.h"
#include "modules/novidades/tela_novidades.h"
#include "platform/preferences.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "support/await.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/shell/kivora_news.h"
#include "ui/shell/page_router.h"
#include "ui/shell/root_view.h"

namespace kivora::novidades {
namespace {

using test::WidgetFixture;

// Exercises the what's-new dialog on its own, the start-up check that shows it, the release-notes
// screen, and the two places in the shell that lead to them. Notes come either from nota, which
// builds one directly, or from a JSON feed that the fixture serves through a FonteNovidades, so
// parsing and filtering by platform run as well. The fixture counts fetches and owns the fake
// clock and the preferences file. Closing a dialog takes time on the window's own fake clock, so
// tests that wait for a close advance that clock on each poll.
Novidade nota(const QString& versao, const QString& titulo) {
  Novidade n;
  n.versao = versao;
  // Noon on a fixed day; the dialog's label test expects this date back as 2026-12-10.
  n.publicadoEm = QDateTime(QDate(2026, 12, 10), QTime(12, 0));
  for (const QString& idioma : idiomasNovidades())
    n.textos.append({idioma, TextoNovidade{titulo + u' ' + idioma, QStringLiteral("frase"), {QStringLiteral("item")}}});
  return n;
}

// Three versions, newest first, each with texts in pt, en and ja. 0.3.86 is limited to android, so
// a screen built for windows lists two cards out of the three entries.
const char* kScreenFeed = R"({"versoes": [
  {"versao": "0.3.88", "textos": {
    "pt": {"titulo": "Oitenta e oito", "frase": "f", "itens": ["a"]},
    "en": {"titulo": "Eighty-eight", "frase": "f", "itens": ["a"]},
    "ja": {"titulo": "八十八", "frase": "f", "itens": ["a"]}}},
  {"versao": "0.3.87", "textos": {
    "pt": {"titulo": "Oitenta e sete", "frase": "f", "itens": ["a"]},
    "en": {"titulo": "Eighty-seven", "frase": "f", "itens": ["a"]},
    "ja": {"titulo": "八十七", "frase": "f", "itens": ["a"]}}},
  {"versao": "0.3.86", "plataformas": ["android"], "textos": {
    "pt": {"titulo": "Só no telefone", "frase": "f", "itens": ["a"]},
    "en": {"titulo": "Phone only", "frase": "f", "itens": ["a"]},
    "ja": {"titulo": "電話のみ", "frase": "f", "itens": ["a"]}}}
]})";

// Gives each test a signed-in window of 1280 by 800, an empty preferences file in a temporary
// directory and a feed whose reply the test can swap.
class NovidadesScreen : public testing::Test {
 protected:
  void SetUp() override {
    prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")), QStringLiteral("t."));
  }
  // Builds a source whose built-in history is an empty array, so whatever a test sees can only
  // have come from the fetched body. The fetch completes without suspending and ignores the
  // address it is given.
  FonteNovidades fonte() {
    FonteNovidades f;
    f.asset = QStringLiteral("assets/novidades/history.json");
    f.url = QUrl(QStringLiteral("https://news.example/novidades.json"));
    f.clock = &clock;
    f.lerAsset = [](QString) { return QByteArray("[]"); };
    // The lambda gets pointers to the members, not copies, so a body changed after the source was
    // handed over is what the next fetch returns. The F5 test depends on this.
    auto* fetches = &this->fetches;
    auto* body = &this->body;
    f.buscar = [fetches, body](QUrl) -> QCoro::Task<std::optional<QByteArray>> {
      ++*fetches;
      co_return *body;
    };
    return f;
  }
  // Spins the event loop until the dialog appears in the window, since it opens asynchronously.
  // Returns null when the wait runs out, so callers assert on the result before using it.
  ModalNovidades* openModal() {
    ModalNovidades* found = nullptr;
    test::waitUntil([&] {
      found = f.window->findChild<ModalNovidades*>();
      return found != nullptr;
    });
    return found;
  }
  // Sends Return to the widget that holds the focus inside w, as a real key press would arrive,
  // and to w itself when nothing there has it.
  void enter(QWidget* w) { QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_Return); }

  WidgetFixture f{WidgetFixture::Options{.state = {.signedIn = true}, .size = QSize(1280, 800)}};
  // Declared before prefs, so the preferences object is destroyed while its directory still
  // exists.
  QTemporaryDir dir;
  FakeClock clock;
  std::unique_ptr<Preferences> prefs;
  int fetches = 0;
  // The reply of the next fetch; std::nullopt stands for a fetch that brought nothing.
  std::optional<QByteArray> body = QByteArray(kScreenFeed);
};

// Walks the index 0, 1, 2, back to 1, then 2 again, and closes from there. The no-op action passed
// to the constructor is what makes the see-all button exist; with an empty one verTodas returns
// null.
TEST_F(NovidadesScreen, TheDialogPagesOnEnterFromItsFocusedMainButton) {
  auto* modal = new ModalNovidades({nota(QStringLiteral("0.3.88"), QStringLiteral("A")),
                                    nota(QStringLiteral("0.3.87"), QStringLiteral("B")),
                                    nota(QStringLiteral("0.3.86"), QStringLiteral("C"))},
                                   QStringLiteral("en"), TemaNovidades{}, [] {}, {});
  f.show(modal);
  modal->activateWindow();
  modal->principal()->setFocus();
  EXPECT_TRUE(modal->marcas()->isVisibleTo(modal)) << "three pages, three marks";
  EXPECT_FALSE(modal->anterior()->isVisibleTo(modal)) << "no way back from the first page";
  EXPECT_EQ(modal->principal()->text(), "Next");
  EXPECT_EQ(modal->findChild<QLabel*>(QStringLiteral("novidades-titulo"))->text(), "A en");
  EXPECT_EQ(modal->findChild<QLabel*>(QStringLiteral("novidades-rotulo"))->text(), "Version 0.3.88 · 2026-12-10");
  EXPECT_EQ(modal->fechar()->toolTip(), "Close");
  ASSERT_NE(modal->verTodas(), nullptr);
  bool done = false;
  // Connected before the first key press, so a dialog that finished too early would show up as
  // well.
  QObject::connect(modal, &ModalNovidades::concluido, modal, [&] { done = true; });
  enter(modal);
  EXPECT_EQ(modal->indice(), 1);
  EXPECT_TRUE(modal->anterior()->isVisibleTo(modal));
  EXPECT_TRUE(modal->principal()->hasFocus()) << "the main button keeps the focus";
  enter(modal);
  EXPECT_EQ(modal->principal()->text(), "Got it");
  QTest::mouseClick(modal->anterior(), Qt::LeftButton);
  EXPECT_EQ(modal->indice(), 1);
  // The click on the back button may have moved the focus, and enter follows the focus, so it is
  // put back on the main button first.
  modal->principal()->setFocus();
  enter(modal);
  enter(modal);
  EXPECT_TRUE(done) << "Enter on the last page closes";
}

TEST_F(NovidadesScreen, OneNoteHasNoMarksAndReadsGotItInJapanese) {
  auto* modal = new ModalNovidades({nota(QStringLiteral("0.3.88"), QStringLiteral("A"))}, QStringLiteral("ja"),
                                   TemaNovidades{}, {}, {});
  f.show(modal);
  EXPECT_FALSE(modal->marcas()->isVisibleTo(modal));
  EXPECT_EQ(modal->principal()->text(), "OK");
  EXPECT_EQ(modal->pular()->text(), "スキップ");
  EXPECT_EQ(modal->verTodas(), nullptr) << "no see-all without its action";
}

// Runs the check twice against the same preferences. The running version carries a build suffix,
// 0.3.88+101, yet it matches the 0.3.88 note and is recorded without the suffix.
TEST_F(NovidadesScreen, TheCheckShowsTheDueNotesOnceAndRecordsThemWhenSkipped) {
  f.show(new QWidget);
  bool seeAll = false;
  auto check = [&] {
    return verificarNovidades(f.window.get(), fonte(), prefs.get(), QStringLiteral("0.3.88+101"), QStringLiteral("pt"),
                              TemaNovidades{}, [&] { seeAll = true; });
  };
  bool first = false;
  // The check finishes only after its dialog has closed, so it runs inside a coroutine that raises
  // a flag while the test goes on to click.
  auto run = [&]() -> QCoro::Task<void> {
    QCoro::Task<void> checking = check();
    co_await std::move(checking);
    first = true;
  };
  QCoro::Task<void> running = run();
  ModalNovidades* modal = openModal();
  ASSERT_NE(modal, nullptr);
  // The feed also holds 0.3.87 for this platform, so a count of 2 would mean that older notes leak
  // into a first run.
  EXPECT_EQ(modal->paginas(), 1) << "a first run offers only the notes of its own version";
  EXPECT_EQ(modal->findChild<QLabel*>(QStringLiteral("novidades-titulo"))->text(), "Oitenta e oito");
  QTest::mouseClick(modal->pular(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] {
    f.root.clock.advance(KDialogHost::transitionMs);
    return first;
  }));
  EXPECT_FALSE(seeAll);
  EXPECT_EQ(prefs->getString(kChaveVersaoVista), QStringLiteral("0.3.88"));
  // The last expectation searches the whole window for a dialog, so the first one must be gone
  // before the second check starts.
  test::waitUntil([&] {
    f.root.clock.advance(KDialogHost::transitionMs);
    return KDialogHost::openIn(f.window.get()).isEmpty();
  });
  // This can be awaited directly because no dialog opens to hold it up.
  test::await(check());
  f.settle();
  EXPECT_EQ(f.window->findChild<ModalNovidades*>(), nullptr) << "shown once per version";
  // The second check still fetches: the recorded version keeps the dialog away, not the request.
  EXPECT_EQ(fetches, 2);
}

// The click on see-all has to end the dialog and let the awaited check finish; by then the action
// must have run.
TEST_F(NovidadesScreen, SeeAllClosesTheDialogThenRunsItsAction) {
  f.show(new QWidget);
  bool seeAll = false;
  bool finished = false;
  auto run = [&]() -> QCoro::Task<void> {
    QCoro::Task<void> checking = verificarNovidades(f.window.get(), fonte(), prefs.get(), QStringLiteral("0.3.88"),
                                                    QStringLiteral("en"), TemaNovidades{}, [&] { seeAll = true; });
    co_await std::move(checking);
    finished = true;
  };
  QCoro::Task<void> running = run();
  ModalNovidades* modal = openModal();
  ASSERT_NE(modal, nullptr);
  ASSERT_NE(modal->verTodas(), nullptr);
  EXPECT_EQ(modal->verTodas()->text(), "See all updates");
  QTest::mouseClick(modal->verTodas(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] {
    f.root.clock.advance(KDialogHost::transitionMs);
    return finished;
  }));
  EXPECT_TRUE(seeAll);
}

// Opening a card shows that one note alone, and unlike the start-up check it leaves the seen
// version unset, so reading the list does not use up the dialog.
TEST_F(NovidadesScreen, TheScreenListsTheCompleteNotesOfItsPlatformAndOpensOne) {
  auto* tela = new TelaNovidades(fonte(), QStringLiteral("en"), TemaNovidades{}, QStringLiteral("windows"), prefs.get());
  f.show(tela);
  ASSERT_TRUE(test::waitUntil([&] { return !tela->carregando(); }));
  f.settle();
  const QList<CartaoNovidade*> cards = tela->cartoes();
  ASSERT_EQ(cards.size(), 2) << "the phone-only note is left out";
  EXPECT_EQ(cards[0]->accessibleName(), "Eighty-eight");
  EXPECT_TRUE(tela->vazio()->isHidden());
  QTest::mouseClick(cards[1], Qt::LeftButton);
  ModalNovidades* modal = openModal();
  ASSERT_NE(modal, nullptr);
  EXPECT_EQ(modal->paginas(), 1);
  EXPECT_EQ(modal->verTodas(), nullptr) << "a dialog from the screen has no see-all";
  EXPECT_FALSE(prefs->getString(kChaveVersaoVista).has_value()) << "the screen records nothing";
  QTest::mouseClick(modal->principal(), Qt::LeftButton);
  // Lets the dialog finish closing before the fixture is torn down.
  test::waitUntil([&] {
    f.root.clock.advance(KDialogHost::transitionMs);
    return KDialogHost::openIn(f.window.get()).isEmpty();
  });
}

// Neither the fetch nor the empty built-in history yields a note, which is the one case where the
// empty text shows. The feed is then swapped in and F5 must pick it up with a second fetch.
TEST_F(NovidadesScreen, NothingToShowReadsEmptyAndF5LoadsAgain) {
  body = std::nullopt;
  auto* tela = new TelaNovidades(fonte(), QStringLiteral("pt"), TemaNovidades{}, QStringLiteral("windows"), prefs.get());
  f.show(tela);
  ASSERT_TRUE(test::waitUntil([&] { return !tela->carregando(); }));
  EXPECT_TRUE(tela->isVisible());
  EXPECT_FALSE(tela->vazio()->isHidden());
  EXPECT_EQ(tela->vazio()->text(), "Nenhuma novidade por aqui ainda.");
  body = QByteArray(kScreenFeed);
  tela->setFocus();
  QTest::keyClick(tela, Qt::Key_F5);
  ASSERT_TRUE(test::waitUntil([&] { return !tela->carregando(); }));
  EXPECT_EQ(tela->cartoes().size(), 2);
  EXPECT_EQ(fetches, 2);
}

TEST_F(NovidadesScreen, DraggingPastTheTopLoadsAgain) {
  auto* tela = new TelaNovidades(fonte(), QStringLiteral("pt"), TemaNovidades{}, QStringLiteral("windows"), prefs.get());
  f.show(tela);
  ASSERT_TRUE(test::waitUntil([&] { return !tela->carregando(); }));
  f.settle();
  QWidget* viewport = tela->findChild<QScrollArea*>()->viewport();
  // Starts 4 pixels from the top and the right edge of the viewport; the drag then goes 80 pixels
  // straight down, from y 4 to y 84.
  const QPoint from(viewport->width() - 4, 4);
  QTest::mousePress(viewport, Qt::LeftButton, {}, from);
  // The move names no changed button but reports the left one as held, which is how Qt describes a
  // drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(0, 80)), viewport->mapToGlobal(QPointF(from + QPoint(0, 80))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &move);
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, from + QPoint(0, 80));
  // The loading flag is already false before the reload begins, so the fetch count is needed too;
  // without it the wait could end at once.
  ASSERT_TRUE(test::waitUntil([&] { return !tela->carregando() && fetches == 2; }));
}

// Goes through the router instead of building the screen, so it covers the mapping from the page
// name to the widget.
TEST_F(NovidadesScreen, TheShellsNewsPageIsTheReleaseNotesScreen) {
  f.root.state->navigation().open(QStringLiteral("news"));
  QWidget* view = routePage(*f.root.state, QString(), f.window.get());
  f.show(view);
  auto* tela = view->findChild<TelaNovidades*>();
  ASSERT_NE(tela, nullptr) << "\"news\" shows the release-notes screen";
  // The notes of a test are on a closed loopback port: the built-in history
  // stands in for them.
  ASSERT_TRUE(test::waitUntil([&] { return !tela->carregando(); }));
  EXPECT_FALSE(tela->cartoes().isEmpty());
  EXPECT_EQ(kivoraNewsUrl().path(), "/novidades.json");
}

TEST_F(NovidadesScreen, TheRootViewRunsTheCheckOnceAfterTheFirstSignedInFrame) {
  f.root.initialize();
  auto* root = new RootView(*f.root.state, f.window.get());
  f.show(root);
  int checks = 0;
  QWidget* context = nullptr;
  root->setNewsCheck([&](QWidget* c) {
    ++checks;
    context = c;
  });
  EXPECT_EQ(checks, 0) << "not during the frame that built the shell";
  f.root.frame();
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(context, root);
  // A state change followed by another frame gives the root view a chance to run the check again,
  // which it must not take.
  f.root.notify();
  f.root.frame();
  f.settle();
  EXPECT_EQ(checks, 1) << "once per run";
}

}  // namespace
}  // namespace kivora::novidades
