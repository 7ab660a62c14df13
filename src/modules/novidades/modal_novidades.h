#pragma once
// The what's-new dialog: one page per entry with its picture, label line,
// title, phrase and items; page marks when there are several; skip, back
// and the main button, which has the focus and pages on Enter ("next"
// before the last page, "got it" on it). The post-update check shows it
// once for the unseen entries and records them as seen however it closes.
#include <QList>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

#include "modules/novidades/imagem_novidade.h"
#include "modules/novidades/servico.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kivora {
class KDialogHost;
}

namespace kivora::novidades {

class ModalNovidades : public QWidget {
  Q_OBJECT
 public:
  ModalNovidades(QList<Novidade> novidades, QString idioma, TemaNovidades tema, std::function<void()> aoVerTodas,
                 BaixarImagem baixar, QWidget* parent = nullptr);

  int indice() const { return indice_; }
  int paginas() const { return static_cast<int>(novidades_.size()); }
  QPushButton* principal() const { return ok_; }
  QPushButton* anterior() const { return anterior_; }
  QPushButton* pular() const { return pular_; }
  QPushButton* fechar() const { return fechar_; }
  QPushButton* verTodas() const { return verTodas_; }
  QWidget* marcas() const { return marcas_; }
  void avancar();
  void voltar();

 signals:
  // The dialog is done (closed by any of its ways), and whether see-all
  // asked to run after it.
  void concluido(bool verTodas);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* e) override;

 private:
  void montarPagina();
  void restyle();

  QList<Novidade> novidades_;
  QString idioma_;
  TemaNovidades tema_;
  std::function<void()> aoVerTodas_;
  BaixarImagem baixar_;
  int indice_ = 0;
  QLabel* cabecalho_;
  QPushButton* fechar_;
  QWidget* corpo_;
  QVBoxLayout* corpoColuna_;
  QWidget* marcas_;
  QPushButton* pular_;
  QPushButton* anterior_;
  QPushButton* ok_;
  QPushButton* verTodas_ = nullptr;
};

// Shows the dialog over the context's window and completes when it
// closes; an empty list shows nothing.
QCoro::Task<void> mostrarNovidades(QWidget* contexto, QString idioma, QList<Novidade> lista, TemaNovidades tema,
                                   std::function<void()> aoVerTodas = {}, BaixarImagem baixar = {});

// The post-update check: the unseen entries shown once, then recorded as
// seen. Failures become "novidades: " debug lines.
QCoro::Task<void> verificarNovidades(QWidget* contexto, FonteNovidades fonte, Preferences* preferencias,
                                     QString versao, QString idioma, TemaNovidades tema,
                                     std::function<void()> aoVerTodas, BaixarImagem baixar = {});

}  // namespace kivora::novidades
