#pragma once
// The call icons (microphone, camera, speaker, headphones, hang up, invite,
// chat, screen, party) are painted from vector paths instead of being taken
// from the icon fonts; KAdaptiveIcon asks forIcon for every icon it shows.
#include <QColor>
#include <QRectF>
#include <QWidget>
#include <optional>
#include "ui/kit/k_icon_data.h"

class QPainter;

namespace kivora {

enum class CallGlyphKind { microphone, camera, flip, speaker, headphones, hangUp, invite, chat, screen, party };

struct CallGlyphSymbol {
  CallGlyphKind kind;
  bool slashed = false;
  bool operator==(const CallGlyphSymbol&) const = default;
};

class CallGlyph : public QWidget {
  Q_OBJECT
 public:
  CallGlyph(CallGlyphKind kind, bool slashed, double size, std::optional<QColor> color = std::nullopt,
            const QString& label = {}, QWidget* parent = nullptr);

  // The painted glyph for a font icon, or nothing when the icon is not one
  // of the call icons.
  static std::optional<CallGlyphSymbol> forIcon(const std::optional<KIconData>& icon);
  // Draws a glyph on the 24 x 24 design grid scaled into `box`.
  static void paint(QPainter& painter, const QRectF& box, CallGlyphKind kind, bool slashed, const QColor& color);

  QSize sizeHint() const override;
  void setColor(std::optional<QColor> color);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  CallGlyphKind kind_;
  bool slashed_;
  double size_;
  std::optional<QColor> color_;
};

}  // namespace kivora
