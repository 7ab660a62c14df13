// The typing-style controller on a FakeClock with a request function whose
// replies the test gives when it likes: batches of 32, lifetimes of 60 s and
// 10 s, a cache of 128 that drops the oldest, late replies after invalidar
// dropped, and no save while a load runs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <stdexcept>

#include "model/async/clock.h"
#include "model/async/value_signal.h"
#include "model/format_error.h"
#include "services/typing/controle_digitando.h"
#include "support/await.h"

namespace kivora::test {
namespace {

// One request as the controller made it, shared between the test, which settles it, and the
// coroutine of held(), which waits on the gate.
struct Call {
  QString method;
  QString address;
  std::optional<Json> body;
  ValueSignal<int> gate;
  bool settled = false;
  bool failed = false;
  Json reply;

  // The reply and the flag must be in place before the gate steps, because the woken coroutine
  // reads both. When this returns, the controller has had its turn, so a test can check the state
  // on the next line.
  void answer(Json value) {
    reply = std::move(value);
    settled = true;
    gate.step();
    settle();
  }
  void fail() {
    failed = true;
    settled = true;
    gate.step();
    settle();
  }
  // The awaiting coroutine resumes from the event loop.
  static void settle() {
    // Resuming one coroutine can queue the resumption of the one that awaits it, so a single pass
    // of the event loop might stop halfway.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  // Gives an empty list for a request without a body, such as the GET of the own style.
  QStringList ids() const {
    QStringList out;
    if (body)
      for (const Json& id : (*body)["ids"]) out << string(id);
    return out;
  }
};

// The pointer is taken by value so that the coroutine frame keeps the call alive while it is
// suspended. The check of settled comes first because a gate that has already stepped would not
// signal again.
QCoro::Task<Json> held(std::shared_ptr<Call> call) {
  if (!call->settled) co_await qCoro(&call->gate, &ValueSignalBase::changed);
  if (call->failed) throw std::runtime_error("offline");
  co_return call->reply;
}

Json styleFor(const QString& id, const QString& frase = QStringLiteral("oi")) {
  return Json{{"id", id.toStdString()}, {"frase", frase.toStdString()}, {"itens", Json::array()}};
}

QStringList ids(int from, int count) {
  QStringList out;
  for (int i = from; i < from + count; ++i) out << QStringLiteral("estilo-%1").arg(i);
  return out;
}

// The one option has an English name only, which lets a test ask for another language and see what
// comes back.
Json ownReply(qint64 revisao, const QString& frase) {
  return Json{{"estilo", {{"frase", frase.toStdString()}, {"itens", Json::array()}}},
              {"revisao", revisao},
              {"opcoes", Json::array({{{"id", "faisca"}, {"edicao", "2024.05.01.1"}, {"nomes", {{"en", "Spark"}}}}})}};
}

class ControleDigitandoTest : public ::testing::Test {
 protected:
  ControleDigitandoTest()
      : controle(
            [this](QString method, QString address, std::optional<Json> body) {
              // Each request is recorded before held() suspends, so calls lists the requests in
              // the order they were made, with the newest in last().
              auto call = std::make_shared<Call>();
              call->method = method;
              call->address = address;
              call->body = std::move(body);
              calls.push_back(call);
              return held(call);
            },
            QStringLiteral("kivora"), clock) {}

  std::shared_ptr<Call> last() { return calls.back(); }
  // Starts the work without waiting for it. A QCoro task runs at once up to its first suspension,
  // so the request is already in calls when this returns.
  void resolve(QStringList list) { detach(controle.resolver(std::move(list))); }
  void detach(QCoro::Task<void>&& task) { tasks.push_back(std::move(task)); }

  FakeClock clock;
  std::vector<std::shared_ptr<Call>> calls;
  // Declared after the clock and the calls it works with, so it is destroyed before them.
  ControleDigitando controle;
  std::vector<QCoro::Task<void>> tasks;
};

TEST(ControleDigitandoProduct, OnlyTheTwoKnownProducts) {
  FakeClock clock;
  TypingStyleRequest none = [](QString, QString, std::optional<Json>) -> QCoro::Task<Json> { co_return Json(); };
  EXPECT_NO_THROW(ControleDigitando(none, QStringLiteral("ondrel"), clock));
  EXPECT_THROW(ControleDigitando(none, QStringLiteral("other"), clock), std::invalid_argument);
}

TEST_F(ControleDigitandoTest, FortyIdsGoAsThirtyTwoThenEight) {
  resolve(ids(0, 40));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(last()->method, QStringLiteral("POST"));
  EXPECT_EQ(last()->address, QStringLiteral("/digitando/estilos?produto=kivora"));
  EXPECT_EQ(last()->ids(), ids(0, 32));
  // While the batch is out, the same ids are not asked again.
  resolve(ids(0, 32));
  EXPECT_EQ(calls.size(), 1u);
  // Only one of the 32 styles comes back. The other 31 must still count as resolved, or the next
  // request would ask for them again instead of holding just estilo-32 to estilo-39.
  last()->answer(Json{{"estilos", Json::array({styleFor(QStringLiteral("estilo-0"))})}});
  resolve(ids(0, 40));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(last()->ids(), ids(32, 8));
}

TEST_F(ControleDigitandoTest, AFoundStyleAndAMissingOneLiveSixtySeconds) {
  resolve({QStringLiteral("estilo-1"), QStringLiteral("estilo-2"), QStringLiteral("Bad-Id")});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(last()->ids(), (QStringList{QStringLiteral("estilo-1"), QStringLiteral("estilo-2")}))
      << "an id of the wrong shape is never asked for";
  int notified = 0;
  QObject::connect(&controle, &TypingStyleController::notified, [&] { ++notified; });
  // A style nobody asked for, and a malformed one, are skipped.
  last()->answer(Json{{"estilos", Json::array({styleFor(QStringLiteral("estilo-1"), QStringLiteral("pintando")),
                                               styleFor(QStringLiteral("estilo-9")), Json{{"id", 4}}})}});
  // One reply gives one signal, however many styles it settles.
  EXPECT_EQ(notified, 1);
  ASSERT_TRUE(controle.consultar(QStringLiteral("estilo-1")));
  EXPECT_EQ(controle.consultar(QStringLiteral("estilo-1"))->frase(), QStringLiteral("pintando"));
  ASSERT_TRUE(controle.consultar(QStringLiteral("estilo-2")));
  // An id the server left out gets an empty style, which differs from an id not known at all:
  // consultar gives a value here and none for an expired entry.
  EXPECT_TRUE(controle.consultar(QStringLiteral("estilo-2"))->vazio());
  EXPECT_FALSE(controle.resolvidos().contains(QStringLiteral("estilo-9")));

  clock.advance(59'999);
  resolve({QStringLiteral("estilo-1"), QStringLiteral("estilo-2")});
  EXPECT_EQ(calls.size(), 1u) << "fresh for 60 s";
  // 59,999 + 1 = 60,000 ms: the entry is already stale at exactly 60 s, not one millisecond later.
  clock.advance(1);
  EXPECT_FALSE(controle.consultar(QStringLiteral("estilo-1")));
  resolve({QStringLiteral("estilo-2"), QStringLiteral("estilo-1")});
  ASSERT_EQ(calls.size(), 2u);
  // The ids go out in the order the caller gave them, here the reverse of the first request.
  EXPECT_EQ(last()->ids(), (QStringList{QStringLiteral("estilo-2"), QStringLiteral("estilo-1")}));
}

TEST_F(ControleDigitandoTest, AFailedBatchKeepsTheEmptyStyleForTenSeconds) {
  int notified = 0;
  QObject::connect(&controle, &TypingStyleController::notified, [&] { ++notified; });
  resolve({QStringLiteral("estilo-1")});
  last()->fail();
  EXPECT_EQ(notified, 0) << "a failure does not notify";
  ASSERT_TRUE(controle.consultar(QStringLiteral("estilo-1")));
  EXPECT_TRUE(controle.consultar(QStringLiteral("estilo-1"))->vazio());
  // The failed id must leave the pending list, or it would count as still on its way and never be
  // asked for again.
  EXPECT_TRUE(controle.pendentes().isEmpty());
  clock.advance(9'999);
  resolve({QStringLiteral("estilo-1")});
  EXPECT_EQ(calls.size(), 1u);
  // The shorter lifetime ends the same way, at exactly 10,000 ms, and the id may then be requested
  // once more.
  clock.advance(1);
  resolve({QStringLiteral("estilo-1")});
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(ControleDigitandoTest, TheHundredAndTwentyNinthEvictsTheFirst) {
  // Four batches of 32 fill the cache to exactly 128. The replies are empty, which shows that
  // missing styles take up places just as found ones do.
  for (int batch = 0; batch < 4; ++batch) {
    resolve(ids(batch * 32, 32));
    last()->answer(Json{{"estilos", Json::array()}});
  }
  EXPECT_EQ(controle.resolvidos().size(), 128);
  EXPECT_TRUE(controle.resolvidos().contains(QStringLiteral("estilo-0")));
  resolve(ids(128, 1));
  last()->answer(Json{{"estilos", Json::array()}});
  EXPECT_EQ(controle.resolvidos().size(), 128);
  EXPECT_FALSE(controle.resolvidos().contains(QStringLiteral("estilo-0")));
  EXPECT_TRUE(controle.resolvidos().contains(QStringLiteral("estilo-1")));
  EXPECT_TRUE(controle.resolvidos().contains(QStringLiteral("estilo-128")));
}

TEST_F(ControleDigitandoTest, AnExpiredIdKeepsItsPlaceWhenResolvedAgain) {
  resolve(ids(0, 3));
  last()->answer(Json{{"estilos", Json::array()}});
  clock.advance(60'000);
  resolve(ids(0, 1));
  last()->answer(Json{{"estilos", Json::array({styleFor(QStringLiteral("estilo-0"))})}});
  // The renewed entry replaces the old one where it stood. Were it appended, estilo-1 would be
  // first here, and the order that decides which entry is dropped would change.
  EXPECT_EQ(controle.resolvidos().at(0).first, QStringLiteral("estilo-0"));
  EXPECT_EQ(controle.resolvidos().at(0).second.estilo.frase(), QStringLiteral("oi"));
}

TEST_F(ControleDigitandoTest, InvalidarMidBatchDropsTheLateReply) {
  resolve(ids(0, 2));
  ASSERT_EQ(controle.pendentes().size(), 2);
  controle.invalidar();
  EXPECT_TRUE(controle.pendentes().isEmpty()) << "the pending ids go at once";
  last()->answer(Json{{"estilos", Json::array({styleFor(QStringLiteral("estilo-0"))})}});
  EXPECT_TRUE(controle.resolvidos().isEmpty()) << "the late reply is dropped";
  resolve(ids(0, 1));
  // Neither the dropped reply nor the old pending mark holds the id back: the first call was the
  // batch, the second is this request.
  EXPECT_EQ(calls.size(), 2u) << "and the id is asked for again";
}

TEST_F(ControleDigitandoTest, LoadsAndSavesTheOwnStyleWithItsRevision) {
  detach(controle.carregar());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(last()->method, QStringLiteral("GET"));
  EXPECT_EQ(last()->address, QStringLiteral("/digitando/me?produto=kivora"));
  EXPECT_TRUE(controle.ocupado());
  // A save while the load runs is refused before anything is sent.
  EXPECT_THROW(await(controle.salvar(EstiloDigitando())), std::logic_error);
  // The refusal left no trace: the only request is still the load.
  EXPECT_EQ(calls.size(), 1u);
  last()->answer(ownReply(4, QStringLiteral("oi")));
  EXPECT_FALSE(controle.ocupado());
  EXPECT_TRUE(controle.carregado());
  EXPECT_EQ(controle.revisao(), 4);
  EXPECT_EQ(controle.estilo().frase(), QStringLiteral("oi"));
  ASSERT_EQ(controle.opcoes().size(), 1);
  // The option has no Portuguese name, so the English one stands in.
  EXPECT_EQ(controle.opcoes()[0].nome(QStringLiteral("pt")), QStringLiteral("Spark"));

  detach(controle.salvar(EstiloDigitando(QString(), QStringLiteral("  novo "), {})));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(last()->method, QStringLiteral("POST"));
  // The phrase is trimmed from "  novo " to "novo" before it is sent, and the revision is the 4
  // that the load brought, not a number from the caller.
  EXPECT_EQ(*last()->body, (Json{{"frase", "novo"}, {"itens", Json::array()}, {"revisao", 4}}));
  last()->answer(ownReply(5, QStringLiteral("novo")));
  EXPECT_EQ(controle.revisao(), 5);
  EXPECT_EQ(controle.estilo().frase(), QStringLiteral("novo"));
}

TEST_F(ControleDigitandoTest, AMalformedOrFailedLoadKeepsWhatWasThere) {
  detach(controle.carregar());
  last()->answer(ownReply(2, QStringLiteral("oi")));
  QCoro::Task<void> reload = controle.carregar();
  // Two things are wrong here: the items are absent and the revision is text. The whole reply is
  // refused, so the phrase "x" must not slip in next to the old revision.
  last()->answer(Json{{"estilo", {{"frase", "x"}}}, {"revisao", "3"}});
  EXPECT_THROW(await(std::move(reload)), FormatError);
  EXPECT_EQ(controle.revisao(), 2);
  EXPECT_EQ(controle.estilo().frase(), QStringLiteral("oi"));
  // The busy flag has to fall after an error too, since a save is refused as long as it stands.
  EXPECT_FALSE(controle.ocupado());
  QCoro::Task<void> failing = controle.carregar();
  last()->fail();
  EXPECT_THROW(await(std::move(failing)), std::runtime_error);
  EXPECT_FALSE(controle.ocupado());
}

TEST_F(ControleDigitandoTest, NothingComesBackAfterDispose) {
  detach(controle.carregar());
  resolve(ids(0, 1));
  // Both requests are still out at this point, calls[0] the load and calls[1] the batch. Their
  // coroutines do resume later, on a controller that must not take anything in any more.
  controle.dispose();
  calls[0]->answer(ownReply(9, QStringLiteral("tarde")));
  calls[1]->answer(Json{{"estilos", Json::array({styleFor(QStringLiteral("estilo-0"))})}});
  EXPECT_FALSE(controle.carregado());
  EXPECT_TRUE(controle.resolvidos().isEmpty());
  EXPECT_THROW(await(controle.salvar(EstiloDigitando())), std::logic_error);
}

}  // namespace
}  // namespace kivora::test
