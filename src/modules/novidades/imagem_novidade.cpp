/*
 * Paints one entry's picture, choosing its source once, in the constructor: an address starting
 * with "http" is downloaded by a detached coroutine, other text is read from the Qt resources.
 * Both paths end in imagem_, the state that paintEvent looks at: while it is null the placeholder
 * is drawn. A download that throws, cannot be decoded or has no downloader falls back to the
 * entry's local image.
 */
#include "modules/novidades/imagem_novidade.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>

#include "model/async/detach.h"
#include "ui/design/kivora_icons.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_icon_data.h"

namespace kivora::novidades {

namespace {
// The largest picture decoded: a feed image is a banner, never a poster.
constexpr qint64 kMaxPixels = qint64{4096} * 4096;

QImage decodificar(const QByteArray& bytes) {
  QImage probe;
  if (!probe.loadFromData(bytes)) return {};
  // The limit is on area, not on sides: 8192 x 2048 is exactly 16777216 pixels and passes. The
  // product is taken in qint64 so that large sides cannot overflow an int.
  if (qint64{probe.width()} * probe.height() > kMaxPixels) return {};
  return probe;
}
}  // namespace

QImage imagemDoAsset(const QString& caminho) {
  QString nome = caminho;
  // Both "assets/a.png" and "a.png" lead to ":/assets/a.png".
  if (nome.startsWith(QLatin1String("assets/"))) nome = nome.mid(7);
  QFile file(QStringLiteral(":/assets/") + nome);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return decodificar(file.readAll());
}

ImagemNovidade::ImagemNovidade(Novidade novidade, QString idioma, int raio, BaixarImagem baixar, QWidget* parent)
    : QWidget(parent), novidade_(std::move(novidade)), idioma_(std::move(idioma)), raio_(raio), baixar_(std::move(baixar)) {
  setObjectName(QStringLiteral("novidades-imagem"));
  setAccessibleName(novidade_.texto(idioma_).titulo);
  setAccessibleDescription(QStringLiteral("image"));
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  const QString fonte = novidade_.imagem.isEmpty() ? novidade_.imagemLocal : novidade_.imagem;
  if (fonte.startsWith(QLatin1String("http")))
    detach(carregarRede(QUrl(fonte)), "novidades image");
  else if (!fonte.isEmpty())
    carregarAsset(fonte);
}

bool ImagemNovidade::carregarAsset(const QString& caminho) {
  imagem_ = imagemDoAsset(caminho);
  update();
  return !imagem_.isNull();
}

QCoro::Task<void> ImagemNovidade::carregarRede(QUrl url) {
  // The widget may be deleted while the download is awaited, for instance when the dialog changes
  // page, so its members are touched afterwards only through this pointer, once checked.
  QPointer<ImagemNovidade> self(this);
  QByteArray bytes;
  bool ok = false;
  if (baixar_) {
    try {
      QCoro::Task<QByteArray> baixando = baixar_(url);
      bytes = co_await std::move(baixando);
      ok = true;
    } catch (const std::exception&) {
    }
  }
  if (!self) co_return;
  if (ok) {
    self->imagem_ = decodificar(bytes);
    if (!self->imagem_.isNull()) {
      self->update();
      co_return;
    }
  }
  if (!self->novidade_.imagemLocal.isEmpty()) self->carregarAsset(self->novidade_.imagemLocal);
}

void ImagemNovidade::paintEvent(QPaintEvent*) {
  const CoresNovidades cores = CoresNovidades::resolver(TemaNovidades{}, this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath frame;
  frame.addRoundedRect(QRectF(rect()), raio_, raio_);
  p.setClipPath(frame);
  if (!imagem_.isNull()) {
    // Cropped to fill the frame.
    const QSize scaled = imagem_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    // A 400 x 400 image in a 320 x 180 widget scales to 320 x 320 and starts at y = -70; the clip
    // path cuts the overhang.
    const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(), scaled.height());
    p.drawImage(target, imagem_);
    return;
  }
  p.fillRect(rect(), cores.destaque);
  const int icon = std::max(16, height() / 5);
  const QFontMetrics fm(font());
  const int top = (height() - icon - 8 - fm.height()) / 2;
  KAdaptiveIcon::paint(p, QRectF((width() - icon) / 2.0, top, icon, icon), fillIcon(KFillGlyph::sparkle), cores.primaria,
                       this);
  p.setPen(cores.textoSecundario);
  p.drawText(QRect(0, top + icon + 8, width(), fm.height()), Qt::AlignCenter,
             RotulosNovidades::de(idioma_).semImagem);
}

}  // namespace kivora::novidades
