// The typing line under the composer: what it chooses to show for who types,
// the people it names (three at most, each once), the styles it takes only
// while fresh, the art budget of three handed out in display order, and the
// line itself on the real conversation as the typing people change.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "model/async/clock.h"
#include "services/typing/controle_digitando.h"
#include "state/community/community_area.h"
#include "support/await.h"
#include "support/cases/case_table.h"
#include "ui/chat/side_views.h"
#include "ui/kit/k_icon.h"
#include "ui/typing/typing_line.h"
#include "ui/typing/typing_line_rules.h"
#include "chat_screen.h"

namespace kivora::test {
namespace {

// A controller whose fresh styles are the table's.
class TableStyles final : public TypingStyleController {
 public:
  // Each key of the table's object becomes a style id, with its phrase and its items. An id the
  // table leaves out is unknown to consultar, which is how a case describes a style that is not
  // fresh.
  explicit TableStyles(const Json& styles) {
    for (auto it = styles.begin(); it != styles.end(); ++it) {
      QList<ItemDigitando> items;
      for (const Json& i : field(it.value(), "itens")) items.append(ItemDigitando::deJson(i));
      styles_.insert(QString::fromStdString(it.key()),
                     EstiloDigitando(QString::fromStdString(it.key()), stringAt(it.value(), "frase"), items));
    }
  }
  // Active but never loaded or busy: the plan can only draw on what consultar answers, and the
  // loading and saving tasks finish without doing anything.
  bool ativo() const override { return true; }
  bool carregado() const override { return false; }
  bool ocupado() const override { return false; }
  const EstiloDigitando& estilo() const override { return none_; }
  const QList<OpcaoDigitando>& opcoes() const override { return opcoes_; }
  const OrderedMap<QString, EstiloResolvido>& resolvidos() const override { return resolvidos_; }
  QCoro::Task<void> carregar() override { co_return; }
  QCoro::Task<void> salvar(EstiloDigitando) override { co_return; }
  QCoro::Task<void> resolver(QStringList) override { co_return; }
  // Returns a copy of the style, or nullopt for an unknown id, so the caller holds no pointer into
  // the map.
  std::optional<EstiloDigitando> consultar(const QString& id) const override {
    const EstiloDigitando* s = styles_.find(id);
    return s ? std::optional<EstiloDigitando>(*s) : std::nullopt;
  }
  void invalidar() override {}
  void dispose() override {}

 private:
  // The references returned by estilo, opcoes and resolvidos point at these members. The last
  // three stay empty for the controller's whole life.
  OrderedMap<QString, EstiloDigitando> styles_;
  EstiloDigitando none_;
  QList<OpcaoDigitando> opcoes_;
  OrderedMap<QString, EstiloResolvido> resolvidos_;
};

// Keeps the order of the row, which matters because lines, reports and art flags are later
// compared position by position.
QList<PessoaDigitando> peopleOf(const Json& row) {
  QList<PessoaDigitando> out;
  for (const Json& p : field(row, "people"))
    out.append(PessoaDigitando{stringAt(p, "id"), stringAt(p, "name"), stringAt(p, "style")});
  return out;
}

class TypingIndicatorTable : public ::testing::TestWithParam<CaseRow> {};

TEST_P(TypingIndicatorTable, FollowsTheTable) {
  const Json& row = GetParam().row;
  // Stops here with a clear message when the case file could not be read, before the fields of the
  // row are used.
  ASSERT_FALSE(row.contains("unreadable")) << "unreadable case file";
  const QList<PessoaDigitando> people = peopleOf(row);
  // The last argument is true in every row: a style controller exists. The separate test without a
  // controller covers false.
  const TypingLineKind kind = typingLineKind(people, isTrue(row, "compact"), true);
  const QString expected = stringAt(row, "kind");
  const QString got = kind == TypingLineKind::nothing ? QStringLiteral("nothing")
                      : kind == TypingLineKind::hint  ? QStringLiteral("hint")
                      : kind == TypingLineKind::dots  ? QStringLiteral("dots")
                                                      : QStringLiteral("styled");
  // An ASSERT, because the rest of the test branches on the kind and would check the wrong fields
  // if it were off.
  ASSERT_EQ(got, expected);
  if (kind == TypingLineKind::dots) {
    EXPECT_EQ(typingDotsLabel(people, QStringLiteral("typing…")), stringAt(row, "dots"));
  }
  // Only a styled row goes on to the plan. For "nothing", "hint" and "dots" the kind, and the
  // label for dots, is the whole expectation.
  if (kind != TypingLineKind::styled) return;

  const TableStyles styles(field(row, "styles"));
  const TypingIndicatorPlan plan =
      planTypingIndicator(people, styles, QStringLiteral("en"), typingArtBudget(isTrue(row, "reduce")));
  QStringList lines;
  QStringList reports;
  for (const TypingPersonPlan& line : plan.lines) {
    lines << line.texto;
    // An empty report id also takes a place in the list, so the wanted list needs one entry for
    // each line, including lines that offer no report.
    reports << line.reportStyleId;
  }
  QStringList wantLines;
  for (const Json& l : field(row, "lines")) wantLines << string(l);
  QStringList wantReports;
  for (const Json& r : field(row, "reports")) wantReports << string(r);
  EXPECT_EQ(lines, wantLines);
  EXPECT_EQ(reports, wantReports);
  EXPECT_EQ(plan.others, stringAt(row, "others"));
  // The keys "resolve" and "animate" are optional. A row without them leaves that part of the
  // result unchecked.
  if (row.contains("resolve")) {
    QStringList want;
    for (const Json& r : row["resolve"]) want << string(r);
    EXPECT_EQ(typingStyleIdsToResolve(people), want);
  }
  if (row.contains("animate")) {
    // The sizes must agree before the loop, since it indexes the row's array with the line number
    // of the plan.
    ASSERT_EQ(qsizetype(row["animate"].size()), plan.lines.size());
    for (qsizetype i = 0; i < plan.lines.size(); ++i) {
      QList<bool> flags;
      for (const TypingArtPlan& a : plan.lines[i].arte) flags << a.animate;
      QList<bool> want;
      for (const Json& f : row["animate"][std::size_t(i)]) want << f.get<bool>();
      EXPECT_EQ(flags, want) << "line " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, TypingIndicatorTable, ::testing::ValuesIn(loadCases("ui", "typing_indicator")),
                         rowName);

// The same styled person gives the dots line when the last argument is false and the styled line
// when it is true, so a style id alone is not enough.
TEST(TypingIndicatorWithoutController, ShowsTheDotsLine) {
  const QList<PessoaDigitando> one = {
      PessoaDigitando{QStringLiteral("1"), QStringLiteral("Ana"), QStringLiteral("estilo-1")}};
  EXPECT_EQ(typingLineKind(one, false, false), TypingLineKind::dots);
  EXPECT_EQ(typingLineKind(one, false, true), TypingLineKind::styled);
}

// The styled indicator asks the real controller for the first three style
// ids once, however often it rebuilds, and shows the phrase once the reply
// is in.
TEST(TypingIndicatorStyled, AsksOnceAndShowsThePhraseWhenItArrives) {
  FakeClock clock;
  int requests = 0;
  // The reply knows only estilo-1, although three ids are asked for. P1 therefore gets the phrase,
  // and P2 and P3 fall back to the plain sentence.
  Json reply = Json{{"estilos", Json::array({{{"id", "estilo-1"}, {"frase", "pinta"}, {"itens", Json::array()}}})}};
  ControleDigitando controle(
      [&](QString, QString, std::optional<Json> body) -> QCoro::Task<Json> {
        // The outer lambda is no coroutine, so the count goes up as soon as it is called, before
        // any task is awaited.
        ++requests;
        EXPECT_EQ((*body)["ids"].size(), 3u);
        // The reply is passed as a parameter and so copied into the coroutine's own frame. A
        // capture would live in this temporary closure, which is gone once the statement ends.
        return [](Json r) -> QCoro::Task<Json> { co_return r; }(reply);
      },
      QStringLiteral("kivora"), clock);
  // Declared after the controller and so destroyed before it. The indicator is a child of host and
  // holds a pointer to the controller, so it has to go first.
  QWidget host;
  host.resize(600, 200);
  int artCalls = 0;
  ArteDigitando arte = [&](const ItemDigitando&, bool, QWidget* parent) -> QWidget* {
    ++artCalls;
    return new QWidget(parent);
  };
  auto* indicator = new IndicadorDigitando(&controle, QStringLiteral("en"), arte, nullptr, &host);
  QList<PessoaDigitando> people;
  for (int i = 1; i <= 5; ++i)
    people.append(
        PessoaDigitando{QString::number(i), QStringLiteral("P%1").arg(i), QStringLiteral("estilo-%1").arg(i)});
  // Sixty rebuilds with the same five people stand for a busy conversation. The count of requests
  // must still be 1.
  for (int i = 0; i < 60; ++i) indicator->setInput(people, false);
  EXPECT_EQ(requests, 1);
  QStringList texts;
  for (QLabel* label : indicator->findChildren<QLabel*>(QStringLiteral("typing-sentence"))) texts << label->text();
  // Deleted rows linger until the event loop runs; count the newest three.
  ASSERT_GE(texts.size(), 3);
  EXPECT_EQ(texts.mid(texts.size() - 3), (QStringList{QStringLiteral("P1 pinta…"), QStringLiteral("P2 is typing…"),
                                                      QStringLiteral("P3 is typing…")}));
}

// On screen the sentence is as wide as its words, beside the report button or
// without it: the line once laid the sentence out at no width, so a person
// with a style showed as a lone report flag.
TEST(TypingIndicatorStyled, TheSentenceIsLaidOutWideEnoughToRead) {
  // The table styles answer at once, so the first layout already has the phrase and no reply has
  // to be waited for.
  TableStyles styles(Json{{"estilo-1", {{"frase", "paints a lighthouse"}, {"itens", Json::array()}}}});
  for (const bool withReport : {true, false}) {
    SCOPED_TRACE(withReport ? "with the report button" : "without it");
    QWidget host;
    host.resize(600, 120);
    auto* column = new QVBoxLayout(&host);
    AcaoDigitando acao;
    if (withReport)
      acao = [](const QString&, QWidget* parent) -> QWidget* {
        auto* flag = new QWidget(parent);
        flag->setFixedSize(16, 16);
        return flag;
      };
    auto* indicator = new IndicadorDigitando(&styles, QStringLiteral("en"), nullptr, acao, &host);
    column->addWidget(indicator);
    indicator->setInput({PessoaDigitando{QStringLiteral("1"), QStringLiteral("Marina"), QStringLiteral("estilo-1")},
                         PessoaDigitando{QStringLiteral("2"), QStringLiteral("Rui"), QString()}},
                        true);
    host.show();
    QCoreApplication::processEvents();
    const QList<QLabel*> sentences = indicator->findChildren<QLabel*>(QStringLiteral("typing-sentence"));
    // Rui has no style but still gets a sentence of his own, so both kinds of line are measured.
    ASSERT_EQ(sentences.size(), 2);
    for (QLabel* sentence : sentences) {
      // The width the text needs in the label's own font, so the check holds whatever font the
      // machine uses.
      const int needed = sentence->fontMetrics().horizontalAdvance(sentence->text());
      EXPECT_GE(sentence->width(), needed) << sentence->text().toStdString();
      EXPECT_LT(sentence->heightForWidth(sentence->width()), 2 * sentence->fontMetrics().lineSpacing())
          << "room for one line, and it took two: " << sentence->text().toStdString();
      EXPECT_TRUE(sentence->isVisible());
    }
    EXPECT_EQ(sentences.front()->text(), QStringLiteral("Marina paints a lighthouse…"));
  }
}

class TypingLineOnTheConversation : public ::testing::Test {
 protected:
  // Typing styles are switched on before the channel opens, so the controller exists by the time
  // the conversation builds its typing line.
  void SetUp() override {
    screen = std::make_unique<ChatScreen>(QSize(1280, 800));
    screen->root.useTypingStyle();
    screen->root.openGuildChannel(0, 0);
    screen->pump();
  }
  // Looked up anew on each call rather than kept, so the tests follow the conversation that is on
  // screen now.
  ChatTypingIndicator* line() { return screen->conversation()->typingLine(); }
  // Feeds the community state directly, as if a typing event had arrived, then pumps so the line
  // can rebuild. The default empty style means a person without one.
  void types(const char* id, const char* name, const char* style = "") {
    screen->root.state->community().receiveTyping(
        PessoaDigitando{QString::fromLatin1(id), QString::fromUtf8(name), QString::fromLatin1(style)});
    screen->pump();
  }
  std::unique_ptr<ChatScreen> screen;
};

TEST_F(TypingLineOnTheConversation, HintThenDotsThenStyledThenHintAgain) {
  ASSERT_NE(line(), nullptr);
  screen->pump();
  EXPECT_EQ(line()->shownKind(), QStringLiteral("hint"));
  ASSERT_NE(line()->findChild<QLabel*>(QStringLiteral("composer-hint")), nullptr);
  EXPECT_FALSE(line()->findChild<QLabel*>(QStringLiteral("composer-hint"))->text().isEmpty());

  types("2", "Marina");
  EXPECT_EQ(line()->shownKind(), QStringLiteral("dots"));
  auto* dots = line()->findChild<TypingDots*>(QStringLiteral("typing-dots"));
  ASSERT_NE(dots, nullptr);
  // Accepts a comma or a space after the name, so the test checks who is named without fixing the
  // wording that follows.
  EXPECT_TRUE(dots->label()->text().startsWith(QStringLiteral("Marina, ")) ||
              dots->label()->text().startsWith(QStringLiteral("Marina ")))
      << dots->label()->text().toStdString();

  // One person with a style id is enough to turn the whole line to styled. Marina, who has none,
  // now gets a sentence as well.
  types("5", "Sofia", "estilo-5");
  ASSERT_NE(screen->root.state->community().typingStyle(), nullptr);
  EXPECT_EQ(line()->shownKind(), QStringLiteral("styled"));
  screen->pump();
  QStringList sentences;
  // Counts only labels that would show if the line itself did. Labels of an earlier rebuild may
  // still be children while they wait for deletion.
  for (QLabel* l : line()->findChildren<QLabel*>(QStringLiteral("typing-sentence")))
    if (l->isVisibleTo(line())) sentences << l->text();
  EXPECT_EQ(sentences.size(), 2) << sentences.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(line()->findChildren<KIcon*>(QStringLiteral("typing-report")).size(), 0)
      << "nobody has a resolved style: no report button";

  // Everyone lapses after 7 s.
  screen->root.clock.advance(CommunityArea::kTypingLapseMs);
  // Both people go in the same step, so the line returns to the hint without passing through a
  // line for one person.
  screen->pump();
  EXPECT_EQ(line()->shownKind(), QStringLiteral("hint"));
}

}  // namespace
}  // namespace kivora::test
