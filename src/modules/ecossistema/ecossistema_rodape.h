#pragma once
// The ecosystem footer: a card with the maker's brands (every one but the
// host product's own), the social links, the legal line and the by-line.
// It shows the built-in list at once, then the stored copy, then a fresh
// document when the six-hour rule lets one be fetched.
#include <QAbstractButton>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>

#include "modules/ecossistema/ecossistema_fonte.h"

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace kivora::ecossistema {

// The footer's own labels: "pt", "en" and "ja"; any other language reads
// the English ones.
struct RotulosEcossistema {
  QString titulo;
  QString redes;
  static const RotulosEcossistema& de(const QString& idioma);
};

// Fetches a logo's bytes without credentials; throws on failure.
using BaixarLogo = std::function<QCoro::Task<QByteArray>(QUrl url)>;

// One brand: its logo (or, without one or when it fails, its monogram on the
// accent), under it the name and up to two lines of description; a tap
// opens the brand's link.
class CartaoMarca : public QAbstractButton {
  Q_OBJECT
 public:
  CartaoMarca(EcossistemaMarca marca, std::optional<QString> texto, std::function<void()> aoAbrir,
              BaixarLogo baixar = {}, QWidget* parent = nullptr);
  const EcossistemaMarca& marca() const { return marca_; }
  // The logo the theme asks for: the white one on a dark theme when the
  // brand has one, else the colour one; none without either.
  std::optional<QString> enderecoLogo() const;
  // Whether the logo is drawn; false while it loads, when it failed and
  // without one (the monogram is drawn then).
  bool mostraLogo() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  void pedirLogo();
  QCoro::Task<void> carregarLogo(QString endereco);

  EcossistemaMarca marca_;
  std::optional<QString> texto_;
  BaixarLogo baixar_;
  // Decoded logos by address; an address is asked for once, so a failed
  // one keeps the monogram.
  QHash<QString, QImage> logos_;
  QSet<QString> pedidos_;
};

class EcossistemaRodape : public QWidget {
  Q_OBJECT
 public:
  // `abrir` hands an https address to the system's browser; `baixar`
  // fetches the brands' logos.
  EcossistemaRodape(QString produto, QString assinatura, EcossistemaFonte fonte, QString idioma,
                    std::function<void(QUrl)> abrir, BaixarLogo baixar = {}, QWidget* parent = nullptr);
  const EcossistemaDados& dados() const { return dados_; }
  QList<CartaoMarca*> cartoes() const;
  int colunas() const { return colunas_; }

 signals:
  void mudou();

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QCoro::Task<void> carregar();
  void mostrar(EcossistemaDados dados);
  void dispor();
  void abrirLink(const QString& link);

  QString produto_;
  QString assinatura_;
  EcossistemaFonte fonte_;
  QString idioma_;
  std::function<void(QUrl)> abrir_;
  BaixarLogo baixar_;
  EcossistemaDados dados_;
  int colunas_ = 0;
  QWidget* grade_ = nullptr;
  QGridLayout* gradeLayout_ = nullptr;
  QWidget* redes_ = nullptr;
  QLabel* legal_ = nullptr;
};

}  // namespace kivora::ecossistema
