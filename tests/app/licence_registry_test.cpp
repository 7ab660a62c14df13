// The licence sources: one per font in the font order, then the noise
// suppression's; texts are read when asked for, not when registered.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/licence_registry.h"

using namespace kivora;

namespace {

TEST(LicenceRegistryTest, FontsInTheirOrderThenTheNoiseSuppression) {
  LicenceRegistry registry;
  registerApplicationLicences(registry, "/fonts", "/data");
  QStringList seen;
  for (const LicenceEntry& e : registry.entries()) seen.push_back(e.package + "=" + e.path);
  EXPECT_EQ(seen, (QStringList{"Sora=/fonts/sora-OFL.txt", "Source Sans 3=/fonts/sourcesans3-OFL.txt",
                               "Noto Sans JP=/fonts/notosansjp-OFL.txt", "Noto Sans SC=/fonts/NotoSansSC-OFL.txt",
                               "Noto Sans KR=/fonts/NotoSansKR-OFL.txt", "Kivora Line=/fonts/KivoraLine-MIT.txt",
                               "RNNoise=/data/rnnoise-license.txt"}));
}

TEST(LicenceRegistryTest, ATextIsReadOnlyWhenAskedFor) {
  QTemporaryDir dir;
  LicenceRegistry registry;
  registerApplicationLicences(registry, dir.path(), dir.path());
  const LicenceEntry sora = registry.entries().first();
  EXPECT_TRUE(LicenceRegistry::text(sora).isEmpty());
  // Written after registering: the registry holds no copy of its own.
  QFile file(sora.path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("SIL Open Font License 1.1");
  file.close();
  EXPECT_EQ(LicenceRegistry::text(sora), "SIL Open Font License 1.1");
}

}  // namespace
