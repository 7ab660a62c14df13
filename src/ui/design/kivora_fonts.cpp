/*
 * Registers the program's font files with Qt and maps the design's family names to installed ones.
 * install loads the icon fonts at once and queues the text fonts on the application's event loop,
 * while installNow loads both before it returns. Three file-level flags record what is loaded or
 * queued; they have no lock, so calls belong on the GUI thread.
 */
#include "ui/design/kivora_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>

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
  // Both files must register before the icons count as loaded; otherwise the next call tries both
  // again.
  iconsLoaded = loaded == 2;
}

// Registered by path, FreeType maps each file and reads only the tables and
// outlines in use; read into memory, the six files (1.7 MiB) were held whole
// for the whole run.
void registerTextFonts(const QString& dirPath) {
  const QDir dir(dirPath);
  int loaded = 0;
  for (const QString& f : textFontFiles())
    if (QFontDatabase::addApplicationFont(dir.filePath(f)) >= 0) ++loaded;
  // One file is enough, since Qt picks the nearest weight or style it has within a family. With
  // none registered, a later call tries again.
  textLoaded = loaded > 0;
}

}  // namespace

QString KivoraFonts::directory() {
  const QString env = qEnvironmentVariable("KIVORA_FONT_DIR");
  if (!env.isEmpty()) return env;
  // applicationDirPath needs an application object.
  if (QCoreApplication::instance()) {
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/assets/fonts");
    // The folder counts only if it holds the line icon font, so an unrelated assets folder falls
    // through to the next choice.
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
  // textLoading covers the time between queueing and running, so a second install in between does
  // not queue the work twice.
  if (textLoaded || textLoading) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  textLoading = true;
  // Registering reads only each file's naming and style tables; the window
  // still does not wait for it, and the callback comes after install returns.
  QMetaObject::invokeMethod(
      app,
      [dir = directory(), done = std::move(onTextFontsLoaded)] {
        registerTextFonts(dir);
        // Cleared before the callback, so code run from it sees loading as finished. The callback
        // also runs when no file registered; textFontsLoaded tells the outcome.
        textLoading = false;
        if (done) done();
      },
      Qt::QueuedConnection);
}

void KivoraFonts::installNow() {
  registerSubstitutions();
  loadIconFonts();
  if (!textLoaded) registerTextFonts(directory());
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
