#pragma once
// A language row: the language's flag, 10 pixels, and the label as given
// (soft-wrapped). A code without a flag ("auto") shows the globe glyph.
#include <QWidget>
#include <optional>
#include "ui/design/kivora_icons.h"
#include "ui/design/kivora_tokens.h"

class QLabel;
class QPainter;

namespace kivora {

class LanguageOption : public QWidget {
  Q_OBJECT
 public:
  static constexpr int flagWidth = kLanguageOptionMetrics.flag.width();
  static constexpr int flagHeight = kLanguageOptionMetrics.flag.height();
  static constexpr KLineGlyph globeGlyph = KLineGlyph::globe;

  LanguageOption(const QString& code, const QString& label, QWidget* parent = nullptr);

  // The country code of a language's flag ("pt" -> "br"), or nothing.
  static std::optional<QString> flagCountry(const QString& languageCode);
  // The flag picture's asset path ("assets/brand/flag-br.png").
  static QString flagAsset(const QString& countryCode);
  // Paints a flag into `box`: the picture when the asset is present, else
  // a drawing of the flag. False for a country without a flag.
  static bool paintFlag(QPainter& p, const QRectF& box, const QString& countryCode);

  const QString& code() const { return code_; }
  bool showsFlag() const { return country_.has_value(); }
  QLabel* label() const { return label_; }

 private:
  QString code_;
  std::optional<QString> country_;
  QLabel* label_;
};

}  // namespace kivora
