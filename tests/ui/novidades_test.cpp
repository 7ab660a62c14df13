// The release notes' rules: the version order, the feed's picture rule,
// which notes are due after an update, the readers of both document forms,
// the merge and the load's fallbacks (remote, stored copy, built-in
// history) with their debug lines.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "model/async/clock.h"
#include "modules/novidades/fonte.h"
#include "modules/novidades/registro.h"
#include "modules/novidades/rotulos.h"
#include "modules/novidades/servico.h"
#include "platform/preferences.h"
#include "support/await.h"
#include "support/cases/case_table.h"

namespace kivora::novidades {
namespace {

using test::await;
using test::CaseRow;
using test::loadCases;
using test::rowName;

class NovidadesVersoes : public testing::TestWithParam<CaseRow> {};

// Each row is compared in both directions, so a comparison that is right for (a, b) but ignores
// its second argument still fails. A row with sign 0 must give 0 both ways.
TEST_P(NovidadesVersoes, CompareAsTheModuleDoes) {
  const Json& row = GetParam().row;
  const QString a = stringAt(row, "a"), b = stringAt(row, "b");
  const int sign = field(row, "sign").get<int>();
  // Only the sign counts: a comparison may return 5 or -12, and both are reduced to 1 or -1 before
  // they meet the row's value.
  const auto norm = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
  EXPECT_EQ(norm(compararVersoes(a, b)), sign);
  EXPECT_EQ(norm(compararVersoes(b, a)), -sign) << "the order is symmetric";
}

INSTANTIATE_TEST_SUITE_P(Cases, NovidadesVersoes, testing::ValuesIn(loadCases("ui", "novidades_versoes")), rowName);

class NovidadesImagens : public testing::TestWithParam<CaseRow> {};

TEST_P(NovidadesImagens, KeepOnlyTheFeedsOwnPictures) {
  const Json& row = GetParam().row;
  EXPECT_EQ(imagemPermitida(stringAt(row, "ref"), QUrl(QStringLiteral("https://news.example/novidades.json"))),
            stringAt(row, "out"));
}

INSTANTIATE_TEST_SUITE_P(Cases, NovidadesImagens, testing::ValuesIn(loadCases("ui", "novidades_imagens")), rowName);

TextoNovidade completo(const QString& titulo) { return {titulo, QStringLiteral("frase"), {QStringLiteral("item")}}; }

// Fills title, phrase and one item for every language of idiomasNovidades(), because escolher
// passes over a note with a gap in one of them. Tests start from this and break one thing at a
// time. The version doubles as the title.
Novidade completa(const QString& versao) {
  Novidade n;
  n.versao = versao;
  for (const QString& idioma : idiomasNovidades()) n.textos.append({idioma, completo(versao)});
  return n;
}

// "0.3.88" a client release; "srv:<id>@<noAr>@<date>" a service note.
Novidade entrada(const QString& code) {
  if (!code.startsWith(QLatin1String("srv:"))) return completa(code);
  const QStringList parts = code.mid(4).split(QLatin1Char('@'));
  Novidade n = completa(parts.value(1));
  n.tipo = QStringLiteral("servidor");
  n.id = parts.value(0);
  n.noAr = parts.value(1);
  // Without a date part publicadoEm stays unset, rather than holding an invalid date that would
  // count as present.
  if (!parts.value(2).isEmpty()) n.publicadoEm = QDateTime::fromString(parts.value(2), Qt::ISODate);
  return n;
}

class NovidadesParaMostrar : public testing::TestWithParam<CaseRow> {};

// Turns the row's codes into notes, runs the choice and compares keys as lists, so the order of
// the offered notes is checked as well as which ones are there.
TEST_P(NovidadesParaMostrar, OfferTheDueNotes) {
  const Json& row = GetParam().row;
  QList<Novidade> entries;
  for (const Json& e : field(row, "entries")) entries << entrada(QString::fromStdString(e.get<std::string>()));
  // No value means that no version was ever recorded, which is a different case from any recorded
  // string. A JSON null in the row leaves it that way.
  std::optional<QString> seen;
  if (field(row, "seen").is_string()) seen = stringAt(row, "seen");
  QStringList servidorVistas;
  for (const Json& k : field(row, "servidor_vistas")) servidorVistas << QString::fromStdString(k.get<std::string>());
  QStringList out;
  for (const Novidade& n : ServicoNovidades::escolher(entries, seen, servidorVistas, QStringLiteral("0.3.88")))
    out << n.chave();
  QStringList expected;
  for (const Json& k : field(row, "out")) expected << QString::fromStdString(k.get<std::string>());
  EXPECT_EQ(out, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, NovidadesParaMostrar, testing::ValuesIn(loadCases("ui", "novidades_mostrar")),
                         rowName);

// Both notes go through one call, so the empty result proves that each is refused: one names only
// another platform, the other lacks items in one language.
TEST(NovidadesModelo, IncompleteOrForeignNotesAreNotOffered) {
  Novidade foreign = completa(QStringLiteral("0.3.88"));
  foreign.plataformas = QStringList{QStringLiteral("android")};
  Novidade partial = completa(QStringLiteral("0.3.88"));
  // Index 1 follows the order of idiomasNovidades(), which completa copies; the checks below count
  // on it being English.
  partial.textos[1].second.itens.clear();
  EXPECT_TRUE(ServicoNovidades::escolher({foreign, partial}, std::nullopt, {}, QStringLiteral("0.3.88")).isEmpty());
  EXPECT_EQ(partial.texto(QStringLiteral("en")).titulo, partial.textoDe(QStringLiteral("pt"))->titulo)
      << "English without items falls back to Portuguese";
  EXPECT_EQ(partial.texto(QStringLiteral("es")).titulo, partial.textoDe(QStringLiteral("pt"))->titulo);
}

// Of the five entries three survive. The one with an empty version and the one with no texts at
// all are dropped, while the last stays although its Japanese text is an empty object.
TEST(NovidadesModelo, ReadsTheFeedForm) {
  const QList<Novidade> read = lerNovidades(QByteArray(R"({"versoes": [
    {"versao": " 0.3.88 ", "build": 101, "tipo": " ", "plataformas": ["Windows", "LINUX"],
     "publicado_em": "2026-12-12T10:00:00Z",
     "textos": {"pt": {"titulo": " T ", "frase": "F", "itens": [" a ", "", 3]}, "es": {"titulo": "x"}}},
    {"tipo": "servidor", "noAr": "0.3.80", "textos": {"en": {"titulo": "S"}}},
    {"versao": "", "textos": {"pt": {"titulo": "dropped"}}},
    {"versao": "1.0", "textos": {}},
    {"versao": "1.0", "build": "7", "textos": {"ja": {}}}
  ]})"));
  ASSERT_EQ(read.size(), 3);
  const Novidade& first = read[0];
  EXPECT_EQ(first.versao, "0.3.88");
  EXPECT_EQ(first.build, 101);
  EXPECT_FALSE(first.tipo.has_value()) << "an empty kind reads as absent";
  EXPECT_EQ(first.plataformas, (QStringList{QStringLiteral("windows"), QStringLiteral("linux")}));
  EXPECT_TRUE(first.valeEm(QStringLiteral("windows")));
  EXPECT_FALSE(first.valeEm(QStringLiteral("android")));
  ASSERT_TRUE(first.publicadoEm.has_value());
  ASSERT_EQ(first.textos.size(), 1) << "only pt, en and ja";
  EXPECT_EQ(first.textos[0].second.titulo, "T");
  // Items are trimmed, empty ones vanish and the number 3 becomes the text "3", so three raw
  // values leave two.
  EXPECT_EQ(first.textos[0].second.itens, (QStringList{QStringLiteral("a"), QStringLiteral("3")}));
  EXPECT_TRUE(read[1].doServidor());
  EXPECT_EQ(read[1].versao, "0.3.80") << "noAr stands in for the version";
  // With no id in the entry, the key is built from the version.
  EXPECT_EQ(read[1].chave(), "srv:0.3.80");
  EXPECT_FALSE(read[2].build.has_value()) << "a text build is absent in the feed";
  // Texts given as an array break the whole read with an exception, unlike an entry that is merely
  // empty, which is skipped.
  EXPECT_THROW(lerNovidades(QByteArray(R"({"versoes": [{"versao": "1", "textos": []}]})")), FormatoInvalido);
  EXPECT_THROW(lerNovidades(QByteArray("{nope")), FormatoInvalido);
}

TEST(NovidadesModelo, AFeedPictureThatIsNotTextIsDropped) {
  // Found by the release notes' fuzz target: the entry kept the value's JSON
  // text ("5", "[...]") as its picture, past the check of the feed's origin.
  const QList<Novidade> read = lerRemotas(QByteArray(R"({"versoes": [
    {"versao": "1", "imagem": 5, "textos": {"pt": {"titulo": "a"}}},
    {"versao": "2", "imagem": ["https://elsewhere.example/x.png"], "textos": {"pt": {"titulo": "b"}}},
    {"versao": "3", "imagem": {"src": "/assets/novidades/c.png"}, "textos": {"pt": {"titulo": "c"}}},
    {"versao": "4", "imagem": null, "textos": {"pt": {"titulo": "d"}}},
    {"versao": "5", "imagem": "/assets/novidades/e.png", "textos": {"pt": {"titulo": "e"}}}
  ]})"),
                                          QUrl(QStringLiteral("https://news.example/novidades.json")));
  ASSERT_EQ(read.size(), 5);
  // The entries themselves survive with their texts; only the picture is emptied, whether the
  // value was a number, an array, an object or null.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(read[i].imagem, "") << read[i].versao.toStdString();
  EXPECT_EQ(read[4].imagem, "https://news.example/assets/novidades/e.png");
}

// In the history form the plain title, phrase and notes fill Portuguese, while the per-language
// maps fill the rest. An entry with no title anywhere, like 0.3.82, is dropped.
TEST(NovidadesModelo, ReadsTheHistoryFormsWithTheirFallbacks) {
  const QList<Novidade> read = lerNovidades(QByteArray(R"([
    {"version": "0.3.80", "build": "90", "title": "Plain", "frase": "Phrase", "notes": ["n1"],
     "titles": {"en": "English"}, "frases": {"en": "E"}, "changesByLanguage": {"en": ["e1"]}},
    {"version": "0.3.81", "titles": {"pt": "P"}, "changes": ["c1"], "notes": ["ignored"]},
    {"version": "0.3.82"}
  ])"));
  ASSERT_EQ(read.size(), 2);
  // A build written as text is read as a number here, whereas the feed form treats it as absent.
  EXPECT_EQ(read[0].build, 90);
  const TextoNovidade pt = *read[0].textoDe(QStringLiteral("pt"));
  EXPECT_EQ(pt.titulo, "Plain");
  EXPECT_EQ(pt.frase, "Phrase");
  EXPECT_EQ(pt.itens, QStringList{QStringLiteral("n1")});
  EXPECT_EQ(read[0].textoDe(QStringLiteral("en"))->titulo, "English");
  // "changes" wins over "notes" when an entry has both.
  EXPECT_EQ(read[1].textoDe(QStringLiteral("pt"))->itens, QStringList{QStringLiteral("c1")});
  EXPECT_EQ(lerNovidades(QByteArray(R"({"releases": [{"version": "1", "title": "t"}]})")).size(), 1);
  // An object with no known list inside gives an empty list and does not throw.
  EXPECT_TRUE(lerNovidades(QByteArray(R"({"other": 1})")).isEmpty());
}

TEST(NovidadesModelo, LabelLinesAndDatesPerLanguage) {
  Novidade n = completa(QStringLiteral("0.3.88"));
  // Day 31 cannot pass for a month, so a label that swapped day and month would show at once.
  n.publicadoEm = QDateTime(QDate(2025, 1, 31), QTime(12, 0));
  EXPECT_EQ(rotuloNovidade(n, QStringLiteral("ja")), QStringLiteral("バージョン 0.3.88 · 2025/01/31"));
  EXPECT_EQ(rotuloNovidade(n, QStringLiteral("en")), QStringLiteral("Version 0.3.88 · 2025-01-31"));
  EXPECT_EQ(rotuloNovidade(n, QStringLiteral("pt")), QStringLiteral("Versão 0.3.88 · 31/01/2025"));
  EXPECT_EQ(rotuloNovidade(n, QStringLiteral("es")), QStringLiteral("Versão 0.3.88 · 31/01/2025"));
  EXPECT_EQ(RotulosNovidades::de(QStringLiteral("en-US")).entendi, "Entendi") << "a regional code is Portuguese";
  n.tipo = QStringLiteral("servidor");
  n.publicadoEm.reset();
  // A service note's label leaves out the version, and without a date the separator goes too.
  EXPECT_EQ(rotuloNovidade(n, QStringLiteral("en")), QStringLiteral("New in the app"));
}

// Titles starting with h come from the history and those with r from the feed, so a merged list
// shows which source won. Version 0.3.87 is in both, 0.3.80 only here.
const char* kHistory = R"({"releases": [
  {"version": "0.3.87", "imagem": "assets/novidades/a.png", "titles": {"pt": "h87"}, "frases": {"pt": "f"}},
  {"version": "0.3.80", "titles": {"pt": "h80"}, "frases": {"pt": "f"}}
]})";

// Listed oldest first, so a result that starts with r88 proves the merge sorts.
const char* kFeed = R"({"versoes": [
  {"versao": "0.3.87", "imagem": "https://news.example/assets/novidades/b.webp", "textos": {"pt": {"titulo": "r87"}}},
  {"versao": "0.3.88", "imagem": "https://other.example/assets/novidades/c.webp", "textos": {"pt": {"titulo": "r88"}}}
]})";

// A source whose fetch answers from the test.
class NovidadesFonte : public testing::Test {
 protected:
  void SetUp() override {
    prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")), QStringLiteral("t."));
    // The sink captures this fixture, so TearDown must put the previous one back before the
    // fixture is destroyed; a later line would otherwise write into a dead list.
    previous = definirRegistro([this](const QString& line) { lines << line; });
  }
  void TearDown() override { definirRegistro(previous); }
  FonteNovidades fonte(std::function<std::optional<QByteArray>()> answer) {
    FonteNovidades f;
    f.asset = QStringLiteral("assets/novidades/history.json");
    f.url = QUrl(QStringLiteral("https://news.example/novidades.json"));
    f.clock = &clock;
    // Reads the member at call time, so a test can replace history before loading.
    f.lerAsset = [this](QString) { return history; };
    // The coroutine reaches answer through this lambda object, so the source must outlive the
    // task; a temporary source lasts until await returns. An exception thrown by answer() is held
    // in the task and surfaces where the load awaits it.
    f.buscar = [answer](QUrl) -> QCoro::Task<std::optional<QByteArray>> { co_return answer(); };
    return f;
  }
  static QStringList titles(const QList<Novidade>& list) {
    QStringList out;
    for (const Novidade& n : list) out << n.texto(QStringLiteral("pt")).titulo;
    return out;
  }

  // Declared before prefs, so it is destroyed after it and the directory outlives the preferences
  // that use a file in it.
  QTemporaryDir dir;
  FakeClock clock;
  std::unique_ptr<Preferences> prefs;
  QByteArray history = kHistory;
  QStringList lines;
  std::function<void(const QString&)> previous;
};

TEST_F(NovidadesFonte, OnlineMergesLatestFirstAndStoresTheBody) {
  const QList<Novidade> list = await(fonte([] { return QByteArray(kFeed); }).carregar(prefs.get()));
  // For 0.3.87 the feed's note replaces the built-in one, and 0.3.80, which the feed lacks, is
  // added from the history.
  EXPECT_EQ(titles(list), (QStringList{QStringLiteral("r88"), QStringLiteral("r87"), QStringLiteral("h80")}));
  EXPECT_EQ(list[0].imagem, "") << "a picture on another origin is dropped";
  EXPECT_EQ(list[1].imagem, "https://news.example/assets/novidades/b.webp") << "online the remote picture stays";
  EXPECT_EQ(list[1].imagemLocal, "assets/novidades/a.png");
  EXPECT_EQ(prefs->getString(kChaveCache), QString::fromUtf8(kFeed));
  EXPECT_TRUE(lines.isEmpty());
}

TEST_F(NovidadesFonte, AFailedFetchUsesTheStoredCopyWithBuiltInPictures) {
  // Stands for an earlier successful load: the stored value is the raw feed body, read again when
  // the fetch throws.
  ASSERT_TRUE(prefs->setString(kChaveCache, QString::fromUtf8(kFeed)));
  const QList<Novidade> list =
      await(fonte([]() -> std::optional<QByteArray> { throw std::runtime_error("offline"); }).carregar(prefs.get()));
  EXPECT_EQ(titles(list), (QStringList{QStringLiteral("r88"), QStringLiteral("r87"), QStringLiteral("h80")}));
  EXPECT_EQ(list[1].imagem, "assets/novidades/a.png") << "the stored copy prefers the built-in picture";
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0], QStringLiteral("novidades: remoto falhou (offline), usando cópia local"));
}

TEST_F(NovidadesFonte, AFeedOfNothingIsNotStoredAndTheHistoryIsUsedAsWritten) {
  // The only entry has no texts, so the body reads as an empty list although it is well formed.
  const QList<Novidade> list =
      await(fonte([] { return QByteArray(R"({"versoes": [{"versao": "9", "textos": {}}]})"); }).carregar(prefs.get()));
  EXPECT_EQ(titles(list), (QStringList{QStringLiteral("h87"), QStringLiteral("h80")})) << "the asset's own order";
  EXPECT_FALSE(prefs->getString(kChaveCache).has_value());
  EXPECT_TRUE(lines.isEmpty()) << "an empty result is no failure";
}

TEST_F(NovidadesFonte, NoBodyAndAnUnreadableFeedFallBack) {
  EXPECT_EQ(titles(await(fonte([] { return std::nullopt; }).carregar(prefs.get()))).size(), 2);
  EXPECT_EQ(titles(await(fonte([] { return QByteArray("[1]"); }).carregar(prefs.get()))).size(), 2);
  // Two loads leave one line: a missing body falls back silently, while a body of the wrong form
  // is reported.
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0], QStringLiteral("novidades: remoto falhou (Formato de feed público inválido), usando cópia local"));
}

TEST_F(NovidadesFonte, AnUnreadableHistoryIsEmptyWithItsLine) {
  // The number under "titles" makes the whole history unreadable, and with no remote body and no
  // stored copy nothing is left to show.
  history = "{\"releases\": [{\"version\": \"1\", \"titles\": 3}]}";
  const QList<Novidade> list = await(fonte([] { return std::nullopt; }).carregar(prefs.get()));
  EXPECT_TRUE(list.isEmpty());
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("novidades: asset assets/novidades/history.json ilegível (")));
}

TEST_F(NovidadesFonte, ASlowFetchTimesOutAfterFourSeconds) {
  FonteNovidades f = fonte([] { return std::nullopt; });
  f.buscar = [this](QUrl) -> QCoro::Task<std::optional<QByteArray>> {
    QCoro::Task<void> sleeping = clock.sleep(60000);
    co_await std::move(sleeping);
    co_return QByteArray(kFeed);
  };
  bool done = false;
  QList<Novidade> list;
  // The lambda captures by reference and its coroutine uses those captures after suspending, so it
  // needs a name and must live as long as the running task.
  auto run = [&]() -> QCoro::Task<void> {
    QCoro::Task<QList<Novidade>> loading = f.carregar(prefs.get());
    list = co_await std::move(loading);
    done = true;
  };
  // The task starts at once and runs to its first suspension, so the fetch and its time limit are
  // already waiting on the fake clock before it moves.
  QCoro::Task<void> running = run();
  // One millisecond short of the limit nothing may have finished; the next step lands exactly on
  // 4000.
  clock.advance(3999);
  EXPECT_FALSE(done);
  clock.advance(1);
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  EXPECT_EQ(titles(list).size(), 2);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("novidades: remoto falhou (")));
  // Moves the clock past the fetch's own 60000 ms sleep, so the abandoned coroutine can finish
  // while the source and the clock still exist.
  clock.advance(60000);
}

TEST_F(NovidadesFonte, RecordingNeverLowersTheSeenVersionAndKeepsServerKeysOnce) {
  ServicoNovidades servico(*prefs, QStringLiteral("0.3.88+101"));
  Novidade srv = entrada(QStringLiteral("srv:a@0.3.80@2026-12-14T09:00:00Z"));
  // The same service note is passed twice but its key is stored once, and the version is recorded
  // without the "+101" build suffix.
  servico.marcarVista({completa(QStringLiteral("0.3.88")), srv, srv});
  EXPECT_EQ(prefs->getString(kChaveVersaoVista), QStringLiteral("0.3.88"));
  EXPECT_EQ(prefs->getStringList(kChaveServidorVistas), QStringList{QStringLiteral("srv:a")});
  ASSERT_TRUE(prefs->setString(kChaveVersaoVista, QStringLiteral("0.4.0")));
  // Even with no notes to mark, recording by a 0.3.88 client leaves the higher 0.4.0 in place, as
  // after a downgrade.
  servico.marcarVista({});
  EXPECT_EQ(prefs->getString(kChaveVersaoVista), QStringLiteral("0.4.0"));
}

}  // namespace
}  // namespace kivora::novidades
