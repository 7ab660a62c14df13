#pragma once
// The maker's short animated signature played before the product logo: two
// marks one after the other over rising particles, 2.4 s in all, skippable
// by a tap.
#include <QColor>
#include <QWidget>
#include <functional>
#include "model/async/clock.h"

namespace kivora {

class VinhetaDaCasa : public QWidget {
  Q_OBJECT
 public:
  struct Parametros {
    int atraso = 700;
    bool aguardarPrimeiroQuadro = true;
    int pausaSaida = 260;
    QColor fundo;
    QColor superficie;
    QColor destaque;
    bool particulas = true;
    int duracaoMarca = 1200;
    std::function<void()> aoPular;
    std::function<void()> aoTerminar;
  };

  VinhetaDaCasa(Parametros p, Clock& clock, QWidget* parent = nullptr);
  ~VinhetaDaCasa() override;

  int total() const { return 2 * p_.duracaoMarca; }
  double valor() const { return t_; }
  bool saindo() const { return saindo_; }
  bool concluida() const { return concluida_; }
  bool animando() const { return ticker_ != 0; }
  // Tells the vignette the application's first frame is on screen.
  void primeiroQuadro();

  // The caption language: the system's when supported, else the app's.
  static QString lingua(const QString& systemLanguage, const QString& appLanguage);
  static QString dicaPular(const QString& lingua);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;

 private:
  void comecar();
  void iniciarTicker();
  void andar();
  void sair();
  void paintMarca(QPainter& p, double progresso, const QString& nome, const QString& legenda);

  Parametros p_;
  Clock& clock_;
  double t_ = 0;
  qint64 ultimo_ = 0;
  TimerId ticker_ = 0;
  ScopedTimer seguranca_;
  ScopedTimer espera_;
  ScopedTimer saida_;
  bool primeiro_ = false;
  bool comecou_ = false;
  bool iniciado_ = false;
  bool saindo_ = false;
  bool concluida_ = false;
};

}  // namespace kivora
