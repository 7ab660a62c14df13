// The release notes read from the development service's feed by the
// application's own source: the document answers at its base, a body past
// 4 MiB falls back as a failed fetch, a status other than 200 and a
// picture on another origin are handled as the module's rules say.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "model/async/clock.h"
#include "modules/novidades/registro.h"
#include "platform/preferences.h"
#include "support/await.h"
#include "support/dev_service_process.h"
#include "ui/shell/kivora_news.h"

namespace kivora {
namespace {

using test::DevServiceProcess;
using test::await;

// Runs the application's news source against the service's feed and checks which notes come out,
// what is stored and what is logged. SetUp opens preferences in a temporary folder and diverts the
// module's log into lines; load() then builds a fresh source and awaits its result. Since the
// source is new on each load, the stored copy in prefs is what links one load to the next, and the
// fallback test depends on that order.
class NovidadesService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(svc.started()) << svc.error().toStdString();
    svc.clearFaults();
    prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")), QStringLiteral("t."));
    // The call hands back the former log function, which TearDown reinstalls. The lambda captures
    // this, so leaving it in place would let later log lines write into a destroyed fixture.
    previous = novidades::definirRegistro([this](const QString& line) { lines << line; });
  }
  void TearDown() override {
    novidades::definirRegistro(previous);
    svc.clearFaults();
  }
  // Changes nothing but the address of the program's own source, so its size, status and picture
  // rules are the ones under test.
  novidades::FonteNovidades fonte() {
    novidades::FonteNovidades f = kivoraNewsSource(clock);
    f.url = QUrl(svc.baseUrl() + QStringLiteral("/novidades.json"));
    return f;
  }
  QList<novidades::Novidade> load() { return await(fonte().carregar(prefs.get())); }

  DevServiceProcess svc;
  QTemporaryDir dir;
  FakeClock clock;
  std::unique_ptr<Preferences> prefs;
  QStringList lines;
  std::function<void(const QString&)> previous;
};

bool hasServerNote(const QList<novidades::Novidade>& list) {
  return std::any_of(list.begin(), list.end(), [](const novidades::Novidade& n) { return n.doServidor(); });
}

TEST_F(NovidadesService, TheFeedAnswersAtItsBaseAndIsStored) {
  const QList<novidades::Novidade> list = load();
  EXPECT_TRUE(hasServerNote(list)) << "the service's note came from the feed";
  EXPECT_TRUE(prefs->getString(novidades::kChaveCache).has_value());
  EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
  EXPECT_EQ(list.first().imagem, "") << "plain http pictures are not the feed's https pictures";
}

TEST_F(NovidadesService, ABodyOfExactlyFourMebibytesIsRead) {
  // 4 * 1024 * 1024 is 4194304 bytes; the limit is inclusive, and the next test goes one byte over
  // it.
  svc.setFaults(Json{{"news.document", Json{{"pad_to", 4 * 1024 * 1024}}}});
  EXPECT_TRUE(hasServerNote(load()));
  EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
}

TEST_F(NovidadesService, OneByteMoreFallsBackToTheStoredCopyThenTheHistory) {
  svc.setFaults(Json{{"news.document", Json{{"pad_to", 4 * 1024 * 1024 + 1}}}});
  // Nothing is stored yet, so the failed fetch can fall back no further than the built-in history.
  // It must also leave the cache empty, or a later load would read a bad copy.
  const QList<novidades::Novidade> list = load();
  EXPECT_FALSE(hasServerNote(list)) << "only the built-in history is left";
  EXPECT_FALSE(list.isEmpty());
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("novidades: remoto falhou ("))) << lines[0].toStdString();
  EXPECT_FALSE(prefs->getString(novidades::kChaveCache).has_value());
  svc.clearFaults();
  // A good load fills the cache, so the same fault now ends at the stored copy and the service's
  // note is still there.
  ASSERT_TRUE(hasServerNote(load()));
  svc.setFaults(Json{{"news.document", Json{{"pad_to", 4 * 1024 * 1024 + 1}}}});
  EXPECT_TRUE(hasServerNote(load())) << "the stored copy stands in";
}

TEST_F(NovidadesService, AnotherStatusIsNoBody) {
  svc.setFaults(Json{{"news.document", Json{{"status", 503}}}});
  EXPECT_FALSE(hasServerNote(load()));
  EXPECT_TRUE(lines.isEmpty()) << "a missing body is no failure";
}

TEST_F(NovidadesService, APictureOnAnotherOriginIsDropped) {
  svc.setFaults(Json{{"news.document", Json{{"image_origin", "https://elsewhere.example"}}}});
  const QList<novidades::Novidade> list = load();
  // With an empty list the loop below would pass without checking a single picture.
  ASSERT_FALSE(list.isEmpty());
  for (const novidades::Novidade& n : list) EXPECT_FALSE(n.imagem.contains(QStringLiteral("elsewhere")));
}

}  // namespace
}  // namespace kivora
