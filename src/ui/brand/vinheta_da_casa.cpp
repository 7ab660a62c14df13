/*
 * Plays a title animation of two marks shown in turn over a gradient with drifting particles. The
 * constructor calls comecar(), which starts the ticker at once or after a wait; each tick moves t_
 * towards 1, and the drawing takes its timing from t_. sair() ends the run and later reports
 * through aoTerminar, while a press goes to aoPular. Several timers and callers can reach the same
 * step, so the flags comecou_, iniciado_, saindo_ and concluida_ let each one happen a single
 * time.
 */
#include "ui/brand/vinheta_da_casa.h"

#include <QLocale>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <random>
#include "ui/brand/brand_metrics.h"
#include "ui/design/clock_animation.h"
#include "ui/design/colour_helpers.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"

namespace kivora {

namespace {

// x and y0 are fractions of the width and height, and fase is a fraction of a turn. velocidade
// lies in 0.6..1.6 and raio in 1.2..3.8 pixels.
struct Particula {
  double x, y0, velocidade, raio, fase;
};

const std::vector<Particula>& particulas() {
  // The same field on every run: a fixed generator with seed 7.
  static const std::vector<Particula> campo = [] {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<Particula> out;
    for (int i = 0; i < 38; ++i) {
      Particula p;
      p.x = u(gen);
      p.y0 = u(gen);
      p.velocidade = 0.6 + u(gen);
      p.raio = 1.2 + 2.6 * u(gen);
      p.fase = u(gen);
      out.push_back(p);
    }
    return out;
  }();
  return campo;
}

// The marks' names and captions; the wording is the maker's.
const QString kCasa = QStringLiteral("Kivora");
const QString kEstudio = QStringLiteral("Kivora Studio");

QString legenda(int marca, const QString& lingua) {
  if (marca == 0) {
    if (lingua == QLatin1String("pt")) return QStringLiteral("Uma produção Kivora. Todos os direitos reservados.");
    if (lingua == QLatin1String("es"))
      return QStringLiteral("Una producción de Kivora. Todos los derechos reservados.");
    if (lingua == QLatin1String("ja")) return QStringLiteral("Kivora 制作。無断転載を禁じます。");
    return QStringLiteral("A Kivora production. All rights reserved.");
  }
  if (lingua == QLatin1String("pt")) return QStringLiteral("Desenvolvido pelo Kivora Studio");
  if (lingua == QLatin1String("es")) return QStringLiteral("Desarrollado por Kivora Studio");
  if (lingua == QLatin1String("ja")) return QStringLiteral("開発: Kivora Studio");
  return QStringLiteral("Developed by Kivora Studio");
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

VinhetaDaCasa::VinhetaDaCasa(Parametros p, Clock& clock, QWidget* parent)
    : QWidget(parent), p_(std::move(p)), clock_(clock), seguranca_(clock), espera_(clock), saida_(clock) {
  // Promises Qt that paintEvent() covers the whole widget, which is why that method fills the
  // rectangle before it can return.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(dicaPular(lingua(QLocale::system().name().section('_', 0, 0), QStringLiteral("en"))));
  comecar();
}

VinhetaDaCasa::~VinhetaDaCasa() {
  if (ticker_) clock_.cancel(ticker_);
}

// A known system language wins over the application's: system "es" gives "es" whatever the
// application says, while system "fr" with application "pt" gives "pt". An application language
// outside the list is returned as it is, and the texts then fall back to English.
QString VinhetaDaCasa::lingua(const QString& systemLanguage, const QString& appLanguage) {
  static const QStringList known{"pt", "ja", "es", "en"};
  if (known.contains(systemLanguage)) return systemLanguage;
  if (!appLanguage.isEmpty()) return appLanguage;
  return QStringLiteral("en");
}

QString VinhetaDaCasa::dicaPular(const QString& l) {
  if (l == QLatin1String("pt")) return QStringLiteral("Toque para pular");
  if (l == QLatin1String("ja")) return QStringLiteral("タップでスキップ");
  if (l == QLatin1String("es")) return QStringLiteral("Toca para saltar");
  return QStringLiteral("Tap to skip");
}

void VinhetaDaCasa::comecar() {
  if (comecou_) return;
  comecou_ = true;
  // The pictures are not shipped, so nothing is loading: with a delay the
  // vignette begins at once rather than waiting it out.
  if (p_.atraso == 0) {
    iniciarTicker();
    return;
  }
  espera_.start(0, [this] {
    if (saindo_) return;
    if (!p_.aguardarPrimeiroQuadro) {
      iniciarTicker();
      return;
    }
    // The first frame plus a moment, or a longer wait at most.
    espera_.start(kBrandMetrics.vignetteMaxWaitMs, [this] { iniciarTicker(); });
    // This start has to replace the wait set just above, so a first frame that has already come
    // cuts 1800 ms to 300.
    if (primeiro_) espera_.start(kBrandMetrics.vignetteAfterFirstFrameMs, [this] { iniciarTicker(); });
  });
}

// Takes effect once, whether the owner or the first paint calls it. The safety timer starts here,
// so a ticker that never gets to its end still leads to sair(). A wait in progress is replaced by
// the shorter one.
void VinhetaDaCasa::primeiroQuadro() {
  if (primeiro_) return;
  primeiro_ = true;
  if (!saindo_) seguranca_.start(p_.atraso + total() + kBrandMetrics.vignetteSafetyMs, [this] { sair(); });
  if (comecou_ && !iniciado_ && p_.aguardarPrimeiroQuadro && espera_.active())
    espera_.start(kBrandMetrics.vignetteAfterFirstFrameMs, [this] { iniciarTicker(); });
}

void VinhetaDaCasa::iniciarTicker() {
  if (iniciado_ || saindo_) return;
  iniciado_ = true;
  espera_.cancel();
  // Read at the start so that the time spent waiting does not count as part of the first step.
  ultimo_ = clock_.monotonicMs();
  ticker_ = clock_.periodic(ClockAnimation::frameMs, [this] { andar(); });
}

void VinhetaDaCasa::andar() {
  const qint64 agora = clock_.monotonicMs();
  qint64 passo = agora - ultimo_;
  ultimo_ = agora;
  // A stalled frame must not jump the animation.
  if (p_.aguardarPrimeiroQuadro) passo = std::min<qint64>(passo, 50);
  t_ = std::min(1.0, t_ + static_cast<double>(passo) / total());
  update();
  if (t_ >= 1.0) {
    clock_.cancel(std::exchange(ticker_, 0));
    sair();
  }
}

// Reached from the end of the animation or from the safety timer. aoTerminar follows after
// pausaSaida, and until then paintEvent() shows just the flat background.
void VinhetaDaCasa::sair() {
  if (saindo_) return;
  saindo_ = true;
  seguranca_.cancel();
  espera_.cancel();
  if (ticker_) clock_.cancel(std::exchange(ticker_, 0));
  update();
  saida_.start(p_.pausaSaida, [this] {
    if (concluida_) return;
    concluida_ = true;
    if (p_.aoTerminar) p_.aoTerminar();
  });
}

void VinhetaDaCasa::mousePressEvent(QMouseEvent*) {
  if (p_.aoPular) p_.aoPular();
}

void VinhetaDaCasa::paintMarca(QPainter& p, double progresso, const QString& nome, const QString& texto) {
  // The mark comes in over the first 26 % of its progress and leaves over the last 20 %. At 0.5 it
  // is fully shown; at 0.9 the exit is half way, before easing.
  const double entrada = easeOutCubic(clamp01(progresso / 0.26));
  const double saida = easeInCubic(clamp01((progresso - 0.8) / 0.2));
  const double v = clamp01((1 - saida) * entrada);
  const bool reduzido = KMotion::animationsDisabled(this);
  const double W = width(), H = height();
  double w = std::clamp(W * 0.32, 110.0, 560.0);
  double h = w * 0.56;
  // A low window limits the mark by height: 1280 x 400 asks for h = 229, gets 144, and w shrinks
  // to 257 to keep the ratio.
  if (h > 0.36 * H) {
    h = 0.36 * H;
    w = h / 0.56;
  }
  const QPointF c(W / 2, H / 2);
  const double brilho = 0.42 * std::min(W, H);
  // The raster engine keeps a colour table for every gradient and opacity
  // it has drawn (12 KiB each, up to 60 of them, for the whole run): a glow
  // whose alpha changed each frame filled that cache within the opening.
  // The glow's colours stay fixed and it fades in sixteen steps of the
  // painter's opacity, each less than 2% of alpha at its brightest.
  constexpr double kGlowSteps = 16;
  const double glow = std::round(entrada * v * kGlowSteps) / kGlowSteps;
  QRadialGradient g(c, brilho);
  QColor d = p_.destaque;
  d.setAlphaF(0.3f);
  QColor t = d;
  t.setAlphaF(0);
  g.setColorAt(0, d);
  g.setColorAt(1, t);
  p.save();
  p.setOpacity(glow);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(c, brilho, brilho);
  p.restore();

  const bool escuro = relativeLuminance(p_.fundo) < 0.5;
  QColor tinta = escuro ? QColor(Qt::white) : QColor(0x17, 0x15, 0x31);
  const double escala = reduzido ? 1.0 : 0.9 + 0.1 * entrada + 0.04 * saida;
  p.save();
  p.translate(c);
  p.scale(escala, escala);
  p.translate(-c);
  const QRectF caixa(c.x() - w / 2, c.y() - h / 2, w, h);
  QFont f(QStringLiteral("Sora"));
  f.setPixelSize(kBrandMetrics.vignetteMarkTextSize);
  f.setWeight(QFont::Bold);
  p.setFont(f);
  tinta.setAlphaF(static_cast<float>(v));
  p.setPen(tinta);
  p.drawText(caixa, Qt::AlignCenter | Qt::TextWordWrap, nome);
  QFont cf(QStringLiteral("SourceSans3"));
  cf.setPixelSize(qRound(std::clamp(0.085 * h, 10.0, 14.0)));
  cf.setWeight(QFont::Medium);
  cf.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
  p.setFont(cf);
  tinta.setAlphaF(static_cast<float>(0.75 * v));
  p.setPen(tinta);
  const double extra = std::max(0.4 * w, 70.0);
  p.drawText(QRectF(caixa.left() - extra, caixa.top() + 1.1 * h, w + 2 * extra, 40),
             Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, texto);
  p.restore();
}

void VinhetaDaCasa::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), p_.fundo);
  if (!primeiro_) primeiroQuadro();
  if (saindo_) return;  // the opening's background shows through
  const QPointF c = rect().center();
  QRadialGradient bg(c, 1.1 * std::min(width(), height()));
  bg.setColorAt(0, p_.fundo);
  bg.setColorAt(1, p_.superficie);
  p.fillRect(rect(), bg);
  const bool reduzido = KMotion::animationsDisabled(this);
  if (p_.particulas && !reduzido) {
    const double g = t_ * total() / 1000.0;
    const double fade = clamp01(6 * t_);
    p.setPen(Qt::NoPen);
    for (const Particula& q : particulas()) {
      const double x = q.x * width() + 10 * std::sin(6.28 * q.fase + 1.3 * g);
      // fmod wraps the height, so a particle that leaves at the top comes back at the bottom. With
      // velocidade 1 it climbs 9 % of the height per second.
      const double y = (1 - std::fmod(q.y0 + 0.09 * g * q.velocidade, 1.0)) * height();
      QColor col = p_.destaque;
      col.setAlphaF(static_cast<float>(((0.5 * std::sin(6.28 * q.fase + 3 * g) + 0.5) * 0.35 + 0.25) * fade));
      p.setBrush(col);
      p.drawEllipse(QPointF(x, y), q.raio, q.raio);
    }
  }
  KivoraContext ctx(this);
  const QString l =
      lingua(QLocale::system().name().section('_', 0, 0), ctx.hasApp() ? ctx.app().language() : QString());
  // Each mark gets half of t_, stretched to 0..1: t_ = 0.25 is 0.5 for the first and t_ = 0.75 is
  // 0.5 for the second. Both are transparent at the changeover, so the swap is not seen.
  if (t_ < 0.5)
    paintMarca(p, clamp01(2 * t_), kCasa, legenda(0, l));
  else
    paintMarca(p, clamp01(2 * t_ - 1), kEstudio, legenda(1, l));
  QColor tinta = relativeLuminance(p_.fundo) < 0.5 ? QColor(Qt::white) : QColor(0x17, 0x15, 0x31);
  // The hint begins to appear at t_ = 0.1 and reaches its full 0.75 at about 0.29.
  tinta.setAlphaF(static_cast<float>(std::clamp(4 * t_ - 0.4, 0.0, 0.75)));
  QFont f(QStringLiteral("SourceSans3"));
  f.setPixelSize(kBrandMetrics.vignetteHintTextSize);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
  p.setFont(f);
  p.setPen(tinta);
  p.drawText(QRectF(0, height() - 28 - 20, width(), 20), Qt::AlignHCenter | Qt::AlignBottom, dicaPular(l));
}

}  // namespace kivora
