#pragma once
// An entry's picture in a 16:9 frame with rounded corners: the feed's
// address from the network, else the built-in twin, else a placeholder with
// a sparkle and "image unavailable". Announced as an image named by the
// entry's title.
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "modules/novidades/modelo.h"
#include "modules/novidades/rotulos.h"

namespace kivora::novidades {

// Fetches an image's bytes without credentials; throws on failure.
using BaixarImagem = std::function<QCoro::Task<QByteArray>(QUrl url)>;

class ImagemNovidade : public QWidget {
  Q_OBJECT
 public:
  ImagemNovidade(Novidade novidade, QString idioma, int raio, BaixarImagem baixar, QWidget* parent = nullptr);
  bool mostraImagem() const { return !imagem_.isNull(); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width * 9 / 16; }
  QSize sizeHint() const override { return {320, 180}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QCoro::Task<void> carregarRede(QUrl url);
  bool carregarAsset(const QString& caminho);

  Novidade novidade_;
  QString idioma_;
  int raio_;
  BaixarImagem baixar_;
  QImage imagem_;
};

// A built-in image by its asset path ("assets/…"); null when missing.
QImage imagemDoAsset(const QString& caminho);

}  // namespace kivora::novidades
