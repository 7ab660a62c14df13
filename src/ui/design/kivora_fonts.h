#pragma once
// The application's fonts: the two icon fonts and Source Sans 3 from the
// asset folder, Sora and the Noto families from the system. The theme names
// families by the names the design uses ("SourceSans3", "NotoSansJP" ...);
// substitutions point those names at the installed families.
#include <QString>
#include <QStringList>
#include <functional>

namespace kivora {

struct KivoraFonts {
  // The folder of the font assets: $KIVORA_FONT_DIR, else "assets/fonts"
  // beside the program, else the build's folder.
  static QString directory();

  // Registers the design names as substitutes of the installed families and
  // loads the icon fonts at once (they are small and every first paint needs
  // them). The text fonts are registered on the next turn of the event loop;
  // `onTextFontsLoaded` then runs, so the root can re-apply its style. Safe
  // to call more than once.
  static void install(std::function<void()> onTextFontsLoaded = {});

  // Loads everything synchronously (tests and the screen renderer).
  static void installNow();

  static bool iconFontsLoaded();
  static bool textFontsLoaded();

  // Font licences the program entry lists: family name and the file holding
  // its text inside directory().
  struct Licence {
    QString family;
    QString file;
  };
  static QList<Licence> licences();
};

}  // namespace kivora
