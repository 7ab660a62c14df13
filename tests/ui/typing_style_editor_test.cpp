// The typing-style editor over a real controller whose service answers as
// the test says: the form filled from the service, at most three items, a
// saved item no longer offered holding "Salvar" back, the free default, a
// phrase saved trimmed with "Salvo" until the next edit, a failed load, the
// Japanese texts, and nothing at all while typing styles are off.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <stdexcept>

#include "model/async/clock.h"
#include "model/typing/textos_digitando.h"
#include "services/typing/controle_digitando.h"
#include "state/community/community_area.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_live_text.h"
#include "ui/layout/layout_controls.h"
#include "ui/typing/typing_style_editor.h"

namespace kivora::test {
namespace style_editor {

// Both languages get the same name, so a chip reads "Wave" in the Portuguese form too and the
// tests need no second set of names.
Json option(const char* id, const char* en) {
  return Json{{"id", id}, {"edicao", "2024.05.01.1"}, {"nomes", {{"en", en}, {"pt", en}}}};
}

class TypingStyleEditorForm : public ::testing::Test {
 protected:
  void SetUp() override {
    // This switch is static and outlives the test, so TearDown turns it off again for whichever
    // test runs next.
    KMotion::setUserReduceMotion(true);
    window = themedWindow(nullptr, Brightness::dark, QStringLiteral("en"), QSize(600, 800));
    window->show();
    // The service's starting answer: one saved item out of four offered, at revision 3. A test
    // that needs another answer changes it before make(), because make() already triggers the
    // load.
    own = Json{
        {"estilo", {{"frase", "codando"}, {"itens", Json::array({{{"id", "faisca"}, {"edicao", "2024.05.01.1"}}})}}},
        {"revisao", 3},
        {"opcoes", Json::array({option("faisca", "Spark"), option("onda", "Wave"), option("lua", "Moon"),
                                option("sol", "Sun")})}};
  }
  void TearDown() override {
    // The editor goes first because it was given a raw pointer to the controller. Deleting it also
    // takes it out of the window's children, so the window does not delete it a second time.
    delete editor.data();
    controle.reset();
    window.reset();
    KMotion::setUserReduceMotion(false);
  }
  // Builds the controller and the editor and lets the load finish. Set failNext or change own
  // beforehand to affect that load.
  void make(const QString& idioma = QStringLiteral("pt")) {
    controle = std::make_unique<ControleDigitando>(
        [this](QString method, QString address, std::optional<Json> body) -> QCoro::Task<Json> {
          // Requests are recorded before they succeed or fail, so requests.back() is the latest
          // one even when it failed.
          requests.push_back({method, address, body});
          // A flag and an answer passed by value belong to the coroutine itself. Both are worked
          // out at the call, so changing failNext later does not alter a request already made.
          return [](bool fail, Json answer) -> QCoro::Task<Json> {
            if (fail) throw std::runtime_error("offline");
            co_return answer;
          }(failNext, method == QLatin1String("POST") ? saved(body.value_or(Json::object())) : own);
        },
        QStringLiteral("kivora"), clock);
    editor = new EditorDigitando(controle.get(), QStringLiteral("Ana"), idioma, nullptr, window.get());
    editor->resize(560, 700);
    editor->show();
    settle();
  }
  // The service keeps what it was sent, trimmed, at the next revision.
  Json saved(const Json& body) {
    // Starts from own and replaces only the style and the revision, so the offered items stay the
    // same. own itself is not changed, and a later GET would still give the first style.
    Json reply = own;
    reply["estilo"] = {{"frase", QString::fromStdString(body.value("frase", "")).trimmed().toStdString()},
                       {"itens", body.value("itens", Json::array())}};
    reply["revisao"] = 4;
    return reply;
  }
  // Several rounds, because one step can queue the next: a click starts a request, its reply
  // updates the form, and the form lays itself out again.
  void settle() {
    for (int i = 0; i < 4; ++i) settleWidgets();
  }
  // Finds the chip by object name, built from the item id. It is looked up on each use, so a
  // rebuilt row of chips cannot leave a test with an old pointer.
  QPushButton* chip(const char* id) { return editor->findChild<QPushButton*>(QStringLiteral("digitando-item-") + id); }

  struct Request {
    QString method, address;
    std::optional<Json> body;
  };
  FakeClock clock;
  std::unique_ptr<QWidget> window;
  std::unique_ptr<ControleDigitando> controle;
  // A QPointer, because the window is the editor's parent and could delete it first. TearDown
  // would then delete null, which does nothing.
  QPointer<EditorDigitando> editor;
  std::vector<Request> requests;
  Json own;
  bool failNext = false;
};

TEST_F(TypingStyleEditorForm, TheFormIsFilledFromTheService) {
  make();
  EXPECT_FALSE(editor->carregando());
  EXPECT_TRUE(editor->habilitado());
  EXPECT_EQ(editor->frase()->text(), QStringLiteral("codando"));
  ASSERT_EQ(editor->selecionados().size(), 1);
  EXPECT_EQ(editor->selecionados()[0].id(), QStringLiteral("faisca"));
  ASSERT_EQ(editor->itens().size(), 4) << "one chip per offered item, in order";
  EXPECT_TRUE(chip("faisca")->isChecked());
  EXPECT_EQ(chip("onda")->text(), QStringLiteral("Wave"));
  EXPECT_EQ(editor->sugestoes().size(), 3);
  EXPECT_TRUE(editor->salvarButton()->isEnabled());
  // The expected text comes from the same function with the form's current style, so the preview
  // is checked against the form and not against a fixed sentence.
  EXPECT_EQ(editor->previa()->sentence()->text(),
            textoPessoaDigitando(QStringLiteral("Ana"), editor->estiloDoFormulario(), QStringLiteral("pt")));
}

TEST_F(TypingStyleEditorForm, AFourthItemIsNotTakenAndDroppingOneMakesRoom) {
  make();
  QTest::mouseClick(chip("onda"), Qt::LeftButton);
  settle();
  QTest::mouseClick(chip("lua"), Qt::LeftButton);
  settle();
  ASSERT_EQ(editor->selecionados().size(), 3);
  // With faisca, onda and lua chosen the form is full. The click on a fourth chip must change
  // neither the selection nor the look of the chip.
  QTest::mouseClick(chip("sol"), Qt::LeftButton);
  settle();
  EXPECT_EQ(editor->selecionados().size(), 3);
  EXPECT_FALSE(chip("sol")->isChecked());
  // Dropping onda leaves faisca and lua, so sol lands at index 2.
  QTest::mouseClick(chip("onda"), Qt::LeftButton);
  settle();
  QTest::mouseClick(chip("sol"), Qt::LeftButton);
  settle();
  ASSERT_EQ(editor->selecionados().size(), 3);
  EXPECT_EQ(editor->selecionados()[2].id(), QStringLiteral("sol")) << "added at the end";
}

TEST_F(TypingStyleEditorForm, ASavedItemNoLongerOfferedHoldsSaveBackButNotTheDefault) {
  // "antigo" is not among the four offered items. It is set before make(), so the form loads with
  // a selection it cannot save.
  own["estilo"]["itens"] = Json::array({{{"id", "antigo"}, {"edicao", "2023.01.01.1"}}});
  make();
  ASSERT_EQ(editor->selecionados().size(), 1);
  EXPECT_FALSE(editor->salvarButton()->isEnabled());
  EXPECT_TRUE(editor->padraoButton()->isEnabled());
  QTest::mouseClick(editor->padraoButton(), Qt::LeftButton);
  settle();
  ASSERT_EQ(requests.back().method, QStringLiteral("POST"));
  // The fallback "x" tells an absent phrase from an empty one: the request has to carry the key
  // with an empty string.
  EXPECT_EQ(requests.back().body->value("frase", "x"), "");
  EXPECT_EQ((*requests.back().body)["itens"], Json::array());
  EXPECT_TRUE(editor->selecionados().isEmpty());
  EXPECT_EQ(editor->mensagem(), QStringLiteral("Salvo"));
  EXPECT_EQ(editor->previa()->sentence()->text(),
            textoPessoaDigitando(QStringLiteral("Ana"), EstiloDigitando(), QStringLiteral("pt")))
      << "the standard sentence";
}

TEST_F(TypingStyleEditorForm, APhraseIsSavedTrimmedAndTheNextEditClearsSaved) {
  make();
  QLineEdit* line = qobject_cast<QLineEdit*>(editor->fraseField()->input());
  ASSERT_NE(line, nullptr);
  line->selectAll();
  QTest::keyClicks(line, QStringLiteral("  no cafe "));
  settle();
  // The spaces stay while the person types. Only the reply to the save, trimmed by saved(),
  // changes the text to "no cafe".
  EXPECT_EQ(editor->frase()->text(), QStringLiteral("  no cafe "));
  QTest::mouseClick(editor->salvarButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(editor->frase()->text(), QStringLiteral("no cafe")) << "as the service keeps it";
  EXPECT_EQ(editor->mensagem(), QStringLiteral("Salvo"));
  EXPECT_TRUE(editor->mensagemLabel()->isVisibleTo(editor));
  // mensagem() holds the Portuguese key, and the label shows what td makes of it for the form's
  // language.
  EXPECT_EQ(editor->mensagemLabel()->text(), td(QStringLiteral("Salvo"), QStringLiteral("pt")));
  QTest::keyClicks(line, QStringLiteral("!"));
  settle();
  EXPECT_TRUE(editor->mensagem().isEmpty());
}

TEST_F(TypingStyleEditorForm, UnsafeCharactersAreDroppedAndAtMost24AreKept) {
  make();
  QLineEdit* line = qobject_cast<QLineEdit*>(editor->fraseField()->input());
  line->selectAll();
  // Typed key by key as a person would, so each key passes through the field's own filter. The <
  // and > vanish and the letters around them stay.
  QTest::keyClicks(line, QStringLiteral("a<b>c"));
  settle();
  EXPECT_EQ(editor->frase()->text(), QStringLiteral("abc"));
  line->selectAll();
  QTest::keyClicks(line, QString(30, QLatin1Char('x')));
  settle();
  EXPECT_EQ(editor->frase()->text().size(), 24);
}

TEST_F(TypingStyleEditorForm, AFailedLoadSaysSoAndReloadRetries) {
  failNext = true;
  make();
  EXPECT_EQ(editor->mensagem(), QStringLiteral("Não foi possível carregar."));
  EXPECT_FALSE(editor->habilitado());
  EXPECT_TRUE(editor->atualizarButton()->isEnabled());
  // The service recovers first, then the reload button asks again. The form fills without the
  // editor being built a second time.
  failNext = false;
  QTest::mouseClick(editor->atualizarButton(), Qt::LeftButton);
  settle();
  EXPECT_TRUE(editor->habilitado());
  EXPECT_EQ(editor->frase()->text(), QStringLiteral("codando"));
}

TEST_F(TypingStyleEditorForm, AFailedSaveKeepsTheInput) {
  make();
  QTest::mouseClick(chip("onda"), Qt::LeftButton);
  settle();
  // Set only after make(), so the load succeeds and just the save fails. The saved faisca and the
  // newly chosen onda must both remain.
  failNext = true;
  QTest::mouseClick(editor->salvarButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(editor->mensagem(), QStringLiteral("Não foi possível salvar. Tente novamente."));
  EXPECT_EQ(editor->selecionados().size(), 2);
}

TEST_F(TypingStyleEditorForm, JapaneseShowsThePackagesJapaneseTexts) {
  make(QStringLiteral("ja"));
  EXPECT_EQ(editor->salvarButton()->labelKey(), td(QStringLiteral("Salvar"), QStringLiteral("ja")));
  // Guards the check above it: if the Japanese text were equal to the key, that comparison would
  // pass without any translation.
  EXPECT_NE(editor->salvarButton()->labelKey(), QStringLiteral("Salvar"));
  EXPECT_EQ(editor->fraseField()->labelText(), td(QStringLiteral("Frase curta"), QStringLiteral("ja")));
  EXPECT_EQ(editor->sugestoes()[0]->text(), sugestoesDigitando(QStringLiteral("ja"))[0]);
}

TEST(TypingStyleEditorState, NothingShowsWhileTypingStylesAreOffAndTheFormComesWithThem) {
  WidgetFixture h;
  auto* page = new QWidget;
  // The tile is built while styles are off and must notice the switch by itself, since the test
  // does not build it again.
  auto* tile = new TypingStyleProfileTile(h.root.state->community(), QStringLiteral("Ana"), QStringLiteral("en"), page);
  h.show(page);
  EXPECT_FALSE(tile->isVisible()) << "typing styles are off";
  EXPECT_EQ(tile->editor()->editor(), nullptr);
  h.root.useTypingStyle();
  h.settle();
  EXPECT_TRUE(tile->isVisible());
  // The form is looked for only after the tile is expanded and settled. Before the switch there
  // was none to find.
  tile->setExpanded(true);
  h.settle();
  EXPECT_NE(tile->editor()->editor(), nullptr);
  EXPECT_EQ(typingStyleTitle(QStringLiteral("ja")), td(QStringLiteral("Meu digitando"), QStringLiteral("ja")));
}

}  // namespace style_editor
}  // namespace kivora::test
