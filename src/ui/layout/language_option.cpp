/*
 * Shows a language as a small flag, or a globe when it has none, beside its name. The constructor
 * maps the language code to a country through flagCountry(), and a private view paints that
 * country with paintFlag(). Painting prefers a picture file and falls back to shapes drawn in
 * code, so a flag appears even without the files.
 */
#include "ui/layout/language_option.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/kit/k_adaptive_icon.h"

namespace kivora {

namespace {

// Returns ten points, 36 degrees apart, that alternate between the outer radius and 0.4 of it. The
// walk starts at -90 degrees, which is straight up because y grows downwards: an outer radius of
// 10 puts the first point 10 above the centre and the second 4 away from it.
QPolygonF star(QPointF c, double outer) {
  QPolygonF poly;
  for (int i = 0; i < 10; ++i) {
    const double r = i % 2 ? outer * 0.4 : outer;
    const double a = -M_PI / 2 + i * M_PI / 5;
    poly << QPointF(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
  }
  return poly;
}

// Simple drawings of the eight flags, legible at 24 x 18.
void drawFlag(QPainter& p, const QRectF& r, const QString& cc) {
  const double w = r.width(), h = r.height(), x = r.x(), y = r.y();
  p.setPen(Qt::NoPen);
  if (cc == QLatin1String("us")) {
    // Stripes are h / 13 high and those of one colour lie h / 6.5, two stripes, apart. At a height
    // of 13 the red ones start at 0, 2 and so on to 12, and the white ones fill 1 to 11 between
    // them.
    for (int i = 0; i < 7; ++i) p.fillRect(QRectF(x, y + i * h / 6.5, w, h / 13), QColor(0xB2, 0x22, 0x34));
    for (int i = 0; i < 6; ++i) p.fillRect(QRectF(x, y + h / 13 + i * h / 6.5, w, h / 13), Qt::white);
    p.fillRect(QRectF(x, y, w * 0.42, h * 7 / 13), QColor(0x3C, 0x3B, 0x6E));
  } else if (cc == QLatin1String("br")) {
    p.fillRect(r, QColor(0x00, 0x9C, 0x3B));
    p.setBrush(QColor(0xFF, 0xDF, 0x00));
    p.drawPolygon(QPolygonF{QPointF(x + w / 2, y + h * 0.1), QPointF(x + w * 0.92, y + h / 2),
                            QPointF(x + w / 2, y + h * 0.9), QPointF(x + w * 0.08, y + h / 2)});
    p.setBrush(QColor(0x00, 0x27, 0x76));
    p.drawEllipse(r.center(), h * 0.22, h * 0.22);
  } else if (cc == QLatin1String("jp")) {
    p.fillRect(r, Qt::white);
    p.setBrush(QColor(0xBC, 0x00, 0x2D));
    p.drawEllipse(r.center(), h * 0.3, h * 0.3);
  } else if (cc == QLatin1String("es")) {
    p.fillRect(r, QColor(0xAA, 0x15, 0x1B));
    p.fillRect(QRectF(x, y + h / 4, w, h / 2), QColor(0xF1, 0xBF, 0x00));
  } else if (cc == QLatin1String("cn")) {
    p.fillRect(r, QColor(0xEE, 0x1C, 0x25));
    p.setBrush(QColor(0xFF, 0xFF, 0x00));
    p.drawPolygon(star(QPointF(x + w * 0.2, y + h * 0.3), h * 0.18));
    for (int i = 0; i < 4; ++i) {
      // The middle two stars sit further right, at 0.41 of the width against 0.36, so the four
      // bend around the large one.
      const QPointF c(x + w * (0.36 + (i == 1 || i == 2 ? 0.05 : 0)), y + h * (0.12 + 0.12 * i));
      p.drawPolygon(star(c, h * 0.06));
    }
  } else if (cc == QLatin1String("vn")) {
    p.fillRect(r, QColor(0xDA, 0x25, 0x1D));
    p.setBrush(QColor(0xFF, 0xFF, 0x00));
    p.drawPolygon(star(r.center(), h * 0.3));
  } else if (cc == QLatin1String("ph")) {
    p.fillRect(QRectF(x, y, w, h / 2), QColor(0x00, 0x38, 0xA8));
    p.fillRect(QRectF(x, y + h / 2, w, h / 2), QColor(0xCE, 0x11, 0x26));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF{QPointF(x, y), QPointF(x + w * 0.45, y + h / 2), QPointF(x, y + h)});
    p.setBrush(QColor(0xFC, 0xD1, 0x16));
    p.drawEllipse(QPointF(x + w * 0.15, y + h / 2), h * 0.09, h * 0.09);
  } else if (cc == QLatin1String("kr")) {
    p.fillRect(r, Qt::white);
    const QRectF disc(r.center().x() - h * 0.25, r.center().y() - h * 0.25, h * 0.5, h * 0.5);
    p.setBrush(QColor(0xCD, 0x2E, 0x3A));
    // Pie angles are in sixteenths of a degree: the positive sweep fills the upper half and the
    // negative one the lower.
    p.drawPie(disc, 0, 180 * 16);
    p.setBrush(QColor(0x00, 0x47, 0xA0));
    p.drawPie(disc, 0, -180 * 16);
    p.setPen(QPen(Qt::black, qMax(1.0, h / 18)));
    for (double dx : {-0.32, 0.32})
      for (double dy : {-0.3, 0.3}) {
        // One stroke for each corner. Where dx and dy have the same sign, at the top left and
        // bottom right, it rises to the right; at the other two it falls.
        const QPointF c(r.center().x() + dx * w, r.center().y() + dy * h);
        p.drawLine(c - QPointF(w * 0.05, -h * 0.05 * (dx * dy > 0 ? 1 : -1)),
                   c + QPointF(w * 0.05, -h * 0.05 * (dx * dy > 0 ? 1 : -1)));
      }
  }
}

// Looks in the built-in resources first and then beside the program, and returns an empty string
// when neither has the file. The second place needs a running application, since its folder is
// asked from it.
QString assetFile(const QString& relative) {
  const QString resource = QStringLiteral(":/") + relative;
  if (QFileInfo::exists(resource)) return resource;
  if (QCoreApplication::instance()) {
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + relative;
    if (QFileInfo::exists(beside)) return beside;
  }
  return {};
}

class FlagView : public QWidget {
 public:
  FlagView(QString country, QWidget* parent) : QWidget(parent), country_(std::move(country)) {
    setFixedSize(LanguageOption::flagWidth, LanguageOption::flagHeight);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    LanguageOption::paintFlag(p, QRectF(rect()), country_);
  }

 private:
  QString country_;
};

}  // namespace

// The match is exact, case included: "ja" gives "jp", while "zh" alone or "en-US" gives nothing
// and leads to the globe.
std::optional<QString> LanguageOption::flagCountry(const QString& languageCode) {
  static const QHash<QString, QString> flags{
      {QStringLiteral("en"), QStringLiteral("us")},      {QStringLiteral("pt"), QStringLiteral("br")},
      {QStringLiteral("ja"), QStringLiteral("jp")},      {QStringLiteral("es"), QStringLiteral("es")},
      {QStringLiteral("zh-Hans"), QStringLiteral("cn")}, {QStringLiteral("vi"), QStringLiteral("vn")},
      {QStringLiteral("tl"), QStringLiteral("ph")},      {QStringLiteral("ko"), QStringLiteral("kr")}};
  const auto it = flags.constFind(languageCode);
  if (it == flags.constEnd()) return std::nullopt;
  return *it;
}

QString LanguageOption::flagAsset(const QString& countryCode) {
  return QStringLiteral("assets/brand/flag-") + countryCode + QStringLiteral(".png");
}

bool LanguageOption::paintFlag(QPainter& p, const QRectF& box, const QString& countryCode) {
  static const QStringList known{"us", "br", "jp", "es", "cn", "vn", "ph", "kr"};
  // A new country needs an entry here and a branch in drawFlag(), besides its language in
  // flagCountry(). For an unknown code the painter is left untouched.
  if (!known.contains(countryCode)) return false;
  // The clip, pen and brush change below, so the caller's painter state is put back at the end.
  p.save();
  QPainterPath clip;
  clip.addRoundedRect(box, kLanguageOptionMetrics.flagRadius, kLanguageOptionMetrics.flagRadius);
  p.setClipPath(clip);
  const QString file = assetFile(flagAsset(countryCode));
  const QPixmap picture = file.isEmpty() ? QPixmap() : QPixmap(file);
  if (!picture.isNull())
    p.drawPixmap(box, picture, QRectF(picture.rect()));
  else
    drawFlag(p, box, countryCode);
  p.restore();
  return true;
}

LanguageOption::LanguageOption(const QString& code, const QString& label, QWidget* parent)
    : QWidget(parent), code_(code), country_(flagCountry(code)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kLanguageOptionMetrics.spacing);
  if (country_) {
    row->addWidget(new FlagView(*country_, this), 0, Qt::AlignVCenter);
  } else {
    auto* globe = new KAdaptiveIcon(lineIcon(globeGlyph), kLanguageOptionMetrics.globeSize, std::nullopt, {}, this);
    row->addWidget(globe, 0, Qt::AlignVCenter);
  }
  label_ = new QLabel(label, this);
  // Plain text shows a name as written, even if it contains characters that look like markup.
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(true);
  label_->setFont(KivoraTheme::of(this).text.bodyMedium.font(KTextScaler::of(this)));
  row->addWidget(label_, 1);
  setAccessibleName(label);
}

}  // namespace kivora
