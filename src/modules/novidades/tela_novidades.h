#pragma once
// The release-notes screen: every note for the platform that is complete
// in the three languages, as cards (picture, label line, title, phrase); a
// card opens the dialog for that one note. Dragging the list down past its
// top, or F5, loads again.
#include <QPointer>
#include <QWidget>

#include "modules/novidades/imagem_novidade.h"
#include "modules/novidades/fonte.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kivora {
class KSpinner;
}

namespace kivora::novidades {

class CartaoNovidade;

class TelaNovidades : public QWidget {
  Q_OBJECT
 public:
  TelaNovidades(FonteNovidades fonte, QString idioma, TemaNovidades tema, QString plataforma, Preferences* preferencias,
                BaixarImagem baixar = {}, QWidget* parent = nullptr);

  bool carregando() const { return carregando_; }
  QList<CartaoNovidade*> cartoes() const;
  QLabel* vazio() const { return vazio_; }
  // Starts a new load in place of the shown one.
  void recarregar();

 signals:
  void carregou();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QCoro::Task<void> carregar(int geracao);
  void mostrar(const QList<Novidade>& lista);

  FonteNovidades fonte_;
  QString idioma_;
  TemaNovidades tema_;
  QString plataforma_;
  Preferences* preferencias_;
  BaixarImagem baixar_;
  int geracao_ = 0;
  bool carregando_ = false;
  QLabel* titulo_;
  KSpinner* progresso_;
  QLabel* vazio_;
  QScrollArea* rolagem_;
  QWidget* lista_;
  QVBoxLayout* listaColuna_;
  // Where a drag that may pull the list began.
  std::optional<QPoint> puxarDe_;
};

class CartaoNovidade : public QWidget {
  Q_OBJECT
 public:
  CartaoNovidade(const Novidade& novidade, const QString& idioma, const TemaNovidades& tema, BaixarImagem baixar,
                 QWidget* parent);
  const Novidade& novidade() const { return novidade_; }

 signals:
  void aberto();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  Novidade novidade_;
  TemaNovidades tema_;
};

}  // namespace kivora::novidades
