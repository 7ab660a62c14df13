// The media library's sounds as the development service serves them: each
// item names a WAV file that can really be played, as long as the item says.
#include <gtest/gtest.h>

#include <QtEndian>

#include "support/dev_service_process.h"
#include "support/dev_service_suite.h"

namespace kivora::test {
namespace {

using Json = DevServiceProcess::Json;

// The service is reached through a pointer that comes from DevServiceSuite; nothing is added here
// but the test's own suite name.
class DevServiceMediaLibrary : public DevServiceSuite {};

TEST_F(DevServiceMediaLibrary, EverySoundIsAPlayableWaveAsLongAsItsItemSays) {
  const Json session = service->login(QString::fromLatin1(demo::kEmail), QString::fromLatin1(demo::kPassword));
  ASSERT_TRUE(session.is_object());
  const QString access = QString::fromStdString(session["access"].get<std::string>());
  const auto listed = service->api("GET", QStringLiteral("/media-lib/sounds"), nullptr, access);
  ASSERT_EQ(listed.status, 200) << listed.body.toStdString();
  // The list is accepted as a bare array, under items, or under sounds when the first two give
  // nothing.
  Json items = listed.json.is_array() ? listed.json : listed.json.value("items", Json::array());
  if (items.empty()) items = listed.json.value("sounds", Json::array());
  ASSERT_FALSE(items.empty()) << listed.body.toStdString();
  for (const Json& item : items) {
    const std::string url = item.value("url", std::string());
    SCOPED_TRACE(url);
    EXPECT_EQ(item.value("content_type", std::string()), "audio/wav");
    const std::string prefix = "/api/v1";
    // rfind from position 0 is a test for a leading prefix. It guards the substr below, which cuts
    // the prefix off because api() takes paths without it.
    ASSERT_EQ(url.rfind(prefix, 0), 0u);
    const auto file = service->api("GET", QString::fromStdString(url.substr(prefix.size())), nullptr, access);
    ASSERT_EQ(file.status, 200);
    const QByteArray& wav = file.body;
    // 44 bytes is the plain WAV header, with the samples right after it. The check has to come
    // before the reads at offsets 24, 28 and 40, which would otherwise run past a short body.
    ASSERT_GE(wav.size(), 44);
    EXPECT_EQ(wav.left(4), QByteArray("RIFF"));
    EXPECT_EQ(wav.mid(8, 8), QByteArray("WAVEfmt "));
    const auto rate = qFromLittleEndian<quint32>(wav.constData() + 24);
    const auto bytesPerSecond = qFromLittleEndian<quint32>(wav.constData() + 28);
    const auto dataBytes = qFromLittleEndian<quint32>(wav.constData() + 40);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(qsizetype(dataBytes), wav.size() - 44);
    // For example, 48000 data bytes at 96000 bytes per second give 500 ms. The widening comes
    // before the multiplication, as 32 bits would overflow beyond about 4.29 million bytes.
    const qint64 ms = qint64(dataBytes) * 1000 / bytesPerSecond;
    EXPECT_EQ(ms, item.value("duration_ms", 0)) << "the item's length is the sound's";
    // Not silence: a tone someone can hear.
    qint16 loudest = 0;
    // Walks the 16-bit samples after the header, two bytes at a time. The i + 1 bound keeps an odd
    // last byte from being read as half a sample.
    for (qsizetype i = 44; i + 1 < wav.size(); i += 2)
      loudest = std::max<qint16>(loudest, qAbs(qFromLittleEndian<qint16>(wav.constData() + i)));
    EXPECT_GT(loudest, 5000);
  }
}

}  // namespace
}  // namespace kivora::test
