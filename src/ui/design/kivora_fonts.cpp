#include "ui/design/kivora_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QPointer>
#include <thread>

namespace kivora {

namespace {

bool iconsLoaded = false;
bool textLoaded = false;
bool textLoading = false;

const QStringList& textFontFiles() {
  static const QStringList files{
      QStringLiteral("SourceSans3-Regular.otf"),  QStringLiteral("SourceSans3-It.otf"),
      QStringLiteral("SourceSans3-Semibold.otf"), QStringLiteral("SourceSans3-SemiboldIt.otf"),
      QStringLiteral("SourceSans3-Bold.otf"),     QStringLiteral("SourceSans3-BoldIt.otf")};
  return files;
}

void registerSubstitutions() {
  QFont::insertSubstitution(QStringLiteral("SourceSans3"), QStringLiteral("Source Sans 3"));
  QFont::insertSubstitution(QStringLiteral("NotoSansJP"), QStringLiteral("Noto Sans CJK JP"));
  QFont::insertSubstitution(QStringLiteral("NotoSansSC"), QStringLiteral("Noto Sans CJK SC"));
  QFont::insertSubstitution(QStringLiteral("NotoSansKR"), QStringLiteral("Noto Sans CJK KR"));
}

void loadIconFonts() {
  if (iconsLoaded) return;
  const QDir dir(KivoraFonts::directory());
  int loaded = 0;
  for (const char* name : {"KivoraLine.ttf", "KivoraFill.ttf"})
    if (QFontDatabase::addApplicationFont(dir.filePath(QLatin1String(name))) >= 0) ++loaded;
  iconsLoaded = loaded == 2;
}

QList<QByteArray> readTextFonts(const QString& dirPath) {
  QList<QByteArray> out;
  const QDir dir(dirPath);
  for (const QString& f : textFontFiles()) {
    QFile file(dir.filePath(f));
    if (file.open(QIODevice::ReadOnly)) out << file.readAll();
  }
  return out;
}

void registerTextFonts(const QList<QByteArray>& data) {
  for (const QByteArray& bytes : data) QFontDatabase::addApplicationFontFromData(bytes);
  textLoaded = !data.isEmpty();
}

}  // namespace

QString KivoraFonts::directory() {
  const QString env = qEnvironmentVariable("KIVORA_FONT_DIR");
  if (!env.isEmpty()) return env;
  if (QCoreApplication::instance()) {
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/assets/fonts");
    if (QFileInfo::exists(beside + QStringLiteral("/KivoraLine.ttf"))) return beside;
  }
#ifdef KIVORA_BUILD_FONT_DIR
  return QStringLiteral(KIVORA_BUILD_FONT_DIR);
#else
  return QStringLiteral("assets/fonts");
#endif
}

void KivoraFonts::install(std::function<void()> onTextFontsLoaded) {
  registerSubstitutions();
  loadIconFonts();
  if (textLoaded || textLoading) return;
  textLoading = true;
  // Reading the files is the slow part and needs no Qt state; registering
  // must happen on the thread that owns the font database.
  QPointer<QCoreApplication> app = QCoreApplication::instance();
  std::thread([dir = directory(), app, done = std::move(onTextFontsLoaded)]() mutable {
    QList<QByteArray> data = readTextFonts(dir);
    if (!app) return;
    QMetaObject::invokeMethod(
        app, [data = std::move(data), done = std::move(done)] {
          registerTextFonts(data);
          textLoading = false;
          if (done) done();
        },
        Qt::QueuedConnection);
  }).detach();
}

void KivoraFonts::installNow() {
  registerSubstitutions();
  loadIconFonts();
  if (!textLoaded) registerTextFonts(readTextFonts(directory()));
}

bool KivoraFonts::iconFontsLoaded() { return iconsLoaded; }
bool KivoraFonts::textFontsLoaded() { return textLoaded; }

QList<KivoraFonts::Licence> KivoraFonts::licences() {
  return {{QStringLiteral("Sora"), QStringLiteral("sora-OFL.txt")},
          {QStringLiteral("Source Sans 3"), QStringLiteral("sourcesans3-OFL.txt")},
          {QStringLiteral("Noto Sans JP"), QStringLiteral("notosansjp-OFL.txt")},
          {QStringLiteral("Noto Sans SC"), QStringLiteral("NotoSansSC-OFL.txt")},
          {QStringLiteral("Noto Sans KR"), QStringLiteral("NotoSansKR-OFL.txt")},
          {QStringLiteral("Kivora Line"), QStringLiteral("KivoraLine-MIT.txt")}};
}

}  // namespace kivora
