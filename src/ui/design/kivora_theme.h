#pragma once
// The one visual theme in two brightnesses, built on demand from the two
// palettes and memoised per key for the life of the process.
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include "ui/design/k_text_size.h"
#include "ui/design/kivora_surfaces.h"

class QWidget;

namespace kivora {

enum class Brightness { dark, light };

// The Material colour roles the theme fills.
struct KColorScheme {
  Brightness brightness = Brightness::dark;
  QColor primary, onPrimary;
  QColor secondary, onSecondary;
  QColor error, onError, errorContainer, onErrorContainer;
  QColor surface, onSurface, onSurfaceVariant;
  QColor primaryContainer, onPrimaryContainer;
  QColor secondaryContainer, onSecondaryContainer;
  QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer;
  QColor surfaceContainerHigh, surfaceContainerHighest;
  QColor outline, outlineVariant;
};

// A text style: only what is set is applied; weight 0 means "not set".
struct KTextStyle {
  QStringList families;
  double size = 14;
  int weight = 0;
  QColor color;
  double letterSpacing = 0;
  bool italic = false;

  // The font at this style's size under the scaler (pixel size).
  QFont font(const KTextScaler& scaler = KTextScaler::application()) const;
  KTextStyle withSize(double s) const {
    KTextStyle c = *this;
    c.size = s;
    return c;
  }
  KTextStyle withWeight(int w) const {
    KTextStyle c = *this;
    c.weight = w;
    return c;
  }
  KTextStyle withColor(const QColor& col) const {
    KTextStyle c = *this;
    c.color = col;
    return c;
  }
};

struct KTypography {
  KTextStyle displayLarge, displayMedium, displaySmall;
  KTextStyle headlineLarge, headlineMedium, headlineSmall;
  KTextStyle titleLarge, titleMedium, titleSmall;
  KTextStyle bodyLarge, bodyMedium, bodySmall;
  KTextStyle labelLarge, labelMedium, labelSmall;
};

// Sizes of the standard components; phone values where the variant differs.
struct KComponentMetrics {
  double listRadius = 8, listTitleSize = 14, listSubtitleSize = 12, listMinVerticalSpacing = 8;
  double listMinHeight = 0;  // 52 in the phone variant only
  double tabLabelSize = 14;
  double tooltipRadius = 6;
  int tooltipDelayMs = 400;
  double fieldPaddingH = 14, fieldPaddingV = 12, fieldRadius = 8;
  double filledMinHeight = 38, filledPadH = 18, filledPadV = 11, filledRadius = 8, filledLabelSize = 15;
  double textButtonMinHeight = 36, textButtonLabelSize = 14;
  double outlinedMinHeight = 38, outlinedPadH = 15, outlinedPadV = 11, outlinedRadius = 8;
  double iconButtonMin = 32, iconButtonPad = 7, iconButtonRadius = 6;
  double dialogRadius = 16, dialogElevation = 12, dialogTitleSize = 20;
  double popupRadius = 12, menuRadius = 12;
  double scrollThickness = 5, scrollRadius = 4;
  double snackRadius = 12, cardRadius = 12;
  bool buttonDisabledColors = true;  // desktop only
  bool phoneSwitch = false;
  bool padTapTargets = false;
};

// The accent of filled controls (a filled button, a switch that is on): the
// brand's lime, the same in both brightnesses.
struct KAccentColors {
  QColor fill = QColor(0xEF, 0xFF, 0x91);
  QColor onFill = QColor(0x10, 0x15, 0x2B);
  QColor hover = QColor(0xF3, 0xFF, 0xAD);
  QColor pressed = QColor(0xE2, 0xF2, 0x7F);
};

class KivoraTheme {
 public:
  struct Key {
    Brightness brightness = Brightness::dark;
    QString language;
    bool contrast = false;
    bool compact = true;
    bool phone = false;
    bool operator==(const Key&) const = default;
  };

  Key key;
  KColorScheme colors;
  // The palette extension; a theme made by hand may lack it.
  std::optional<KivoraSurfaces> surfaces;
  // The phone-variant marker (`KMobileTheme`).
  bool mobileMarker = false;
  QStringList fontFallback;
  QString textFont = QStringLiteral("SourceSans3");
  QString headingFont = QStringLiteral("Sora");
  KTypography text;
  KComponentMetrics components;
  KAccentColors accent;
  bool compactDensity = true;
  double iconSize = 24;
  QColor iconColor, dividerColor, focusColor, hoverColor, highlightColor, disabledColor;
  QColor cursorColor, selectionColor;

  // The theme in force for a view: the nearest one set on it or an ancestor,
  // else the application's.
  static const KivoraTheme& of(const QWidget* context);
  static void setFor(QWidget* subtree, const KivoraTheme* theme);
  static const KivoraTheme& application();
  static void setApplication(const KivoraTheme& theme);
};

size_t qHash(const KivoraTheme::Key& key, size_t seed = 0) noexcept;

// A colour read from whichever theme is in force when it is needed, so that
// what keeps it follows a change of theme.
using KColorRole = std::function<QColor(const KivoraTheme& theme)>;

// The memoised theme of (brightness, language, contrast, compact, phone).
// compact defaults to the opposite of phone.
const KivoraTheme& kivoraTheme(Brightness brightness, const QString& language, bool phone,
                               std::optional<bool> compact = std::nullopt, bool contrast = false);
// How many themes the memo holds.
int kivoraThemeMemoSize();

// The fallback list every text style carries, for a language.
QStringList kivoraFontFallback(const QString& language);

// The families handed to Qt: the list without its emoji fonts.
QStringList qtFontFamilies(const QStringList& families);

// `KMobileTheme.of`: true under a theme built in its phone variant.
bool isMobileTheme(const QWidget* context);

}  // namespace kivora
