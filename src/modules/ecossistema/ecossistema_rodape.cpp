/*
 * Builds the brand footer and repaints it as better data arrives. The constructor makes the fixed
 * frame, shows the built-in list and starts a coroutine that hands the stored and then the fetched
 * list to mostrar. That method replaces the cards and link chips, and dispor places the cards in a
 * grid that follows the width. Each card asks for its own logo when shown or painted, keeps the
 * decoded image by address and draws a monogram until it is there. Code that resumes after a wait
 * goes through a QPointer, because the widget may be gone by then.
 */
#include "modules/ecossistema/ecossistema_rodape.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <cmath>

#include "model/async/detach.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/image_decoder.h"
#include "ui/kit/k_wrap_layout.h"

namespace kivora::ecossistema {

namespace {

constexpr int kVao = 10;
// A lower bound only: sizeHint returns more when the fonts or a description need it.
constexpr int kCartaoAltura = 84;
// The logo's height, and the monogram's square.
constexpr int kMonograma = 30;
constexpr int kRaio = 12;
constexpr int kPadding = 12;
constexpr int kSobLogo = 8;
constexpr int kNomePx = 14;
constexpr int kTextoPx = 12;

// The first user-perceived character, upper-cased.
QString monograma(const QString& nome) {
  // A grapheme can span several code units, so a letter followed by a combining accent stays
  // whole. An empty name has no boundary, and left(1) of it is empty too, so no letter is drawn.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, nome);
  const qsizetype fim = finder.toNextBoundary();
  return (fim > 0 ? nome.left(fim) : nome.left(1)).toUpper();
}

QLabel* rotulo(const QString& texto, QWidget* parent) {
  auto* l = new QLabel(texto, parent);
  // The legal line comes from the fetched document. Left to detect the format itself, a QLabel
  // could render markup in it.
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  return l;
}

}  // namespace

const RotulosEcossistema& RotulosEcossistema::de(const QString& idioma) {
  static const RotulosEcossistema pt{QStringLiteral("Ecossistema Pellam"), QStringLiteral("Redes")};
  static const RotulosEcossistema en{QStringLiteral("Pellam ecosystem"), QStringLiteral("Social")};
  static const RotulosEcossistema ja{QStringLiteral("Pellam エコシステム"), QStringLiteral("SNS")};
  // "pt-BR" and "PT_br" both reduce to "pt". An empty language means Portuguese, while an unknown
  // one falls through to English.
  const QString base = idioma.isEmpty() ? QStringLiteral("pt") : idioma.section(u'-', 0, 0).section(u'_', 0, 0).toLower();
  if (base == QLatin1String("pt")) return pt;
  if (base == QLatin1String("ja")) return ja;
  return en;
}

CartaoMarca::CartaoMarca(EcossistemaMarca marca, std::optional<QString> texto, std::function<void()> aoAbrir,
                         BaixarLogo baixar, QWidget* parent)
    : QAbstractButton(parent), marca_(std::move(marca)), texto_(std::move(texto)), baixar_(std::move(baixar)) {
  setObjectName(QStringLiteral("ecossistema-marca-") + marca_.id);
  setAccessibleName(marca_.nome);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumHeight(kCartaoAltura);
  // Ignored horizontally, so the grid's column stretch sets the width and not the 160 of sizeHint;
  // the height stays at the hint.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [aoAbrir] {
    if (aoAbrir) aoAbrir();
  });
}

std::optional<QString> CartaoMarca::enderecoLogo() const {
  const bool escuro = KivoraTheme::of(this).key.brightness == Brightness::dark;
  if (escuro && marca_.logoBranco) return marca_.logoBranco;
  return marca_.logoCor;
}

bool CartaoMarca::mostraLogo() const {
  const std::optional<QString> endereco = enderecoLogo();
  // A missing entry reads as a null image. A logo loaded for the other theme does not count, since
  // the lookup uses the current theme's address.
  return endereco && !logos_.value(*endereco).isNull();
}

void CartaoMarca::showEvent(QShowEvent* e) {
  QAbstractButton::showEvent(e);
  pedirLogo();
}

void CartaoMarca::pedirLogo() {
  const std::optional<QString> endereco = enderecoLogo();
  if (!endereco || !baixar_ || pedidos_.contains(*endereco)) return;
  // Recorded before the fetch starts: paintEvent calls this method on each repaint, and one during
  // the download must not start a second fetch.
  pedidos_.insert(*endereco);
  detach(carregarLogo(*endereco), "ecosystem logo");
}

QCoro::Task<void> CartaoMarca::carregarLogo(QString endereco) {
  QPointer<CartaoMarca> self(this);
  // Copied: the card may go while the fetch runs.
  const BaixarLogo baixar = baixar_;
  QByteArray bytes;
  try {
    QCoro::Task<QByteArray> baixando = baixar(QUrl(endereco));
    bytes = co_await std::move(baixando);
  } catch (const std::exception&) {
    // The monogram stays.
    co_return;
  }
  // The card may have been destroyed during the wait, so from here on it is reached through self
  // only, and the decode callback checks again.
  if (!self) co_return;
  // The decode height is in device pixels: at a ratio of 2 it is 60, at 1.25 it is 37.5 rounded up
  // to 38.
  const double escala = self->devicePixelRatioF();
  // Decoded at the height it is drawn at, within the decode bounds.
  decodeImageBytesAsync(std::move(bytes), KImageFit::contain, std::nullopt, int(std::ceil(kMonograma * escala)),
                        self, [self, endereco, escala](DecodedImage decoded) {
                          if (!self || !decoded.error.isEmpty() || decoded.image.isNull()) return;
                          // Makes the image's logical height match the card's units again;
                          // paintEvent measures it with deviceIndependentSize.
                          decoded.image.setDevicePixelRatio(escala);
                          // Stored under the address that was requested, as the theme may have
                          // switched to the other logo meanwhile.
                          self->logos_.insert(endereco, decoded.image);
                          self->update();
                        });
}

QSize CartaoMarca::sizeHint() const {
  QFont nome = font();
  nome.setBold(true);
  nome.setPixelSize(kNomePx);
  QFont texto = font();
  texto.setPixelSize(kTextoPx);
  int altura = kPadding + kMonograma + kSobLogo + QFontMetrics(nome).height() + kPadding;
  // Two lines are reserved even for a short description, because the hint does not know the final
  // width. With a name 17 high and text 15 high, the card needs 79 + 34 = 113; without a
  // description, 79 is raised to 84.
  if (texto_) altura += 4 + 2 * QFontMetrics(texto).height();
  return {160, std::max(kCartaoAltura, altura)};
}
QSize CartaoMarca::minimumSizeHint() const { return {60, sizeHint().height()}; }

void CartaoMarca::paintEvent(QPaintEvent*) {
  const KivoraTheme& theme = KivoraTheme::of(this);
  const QColor acento = marca_.cor ? QColor::fromRgba(*marca_.cor) : theme.colors.primary;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setPen(QPen(hasFocus() ? theme.focusColor : theme.colors.outlineVariant, hasFocus() ? 2 : 1));
  p.setBrush(Qt::NoBrush);
  // The half-pixel inset puts the one-pixel outline on pixel centres, which keeps it sharp and
  // inside the widget.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRaio, kRaio);
  const int largura = width() - 2 * kPadding;
  // A theme change may ask for the other logo.
  pedirLogo();
  const std::optional<QString> endereco = enderecoLogo();
  const QImage logo = endereco ? logos_.value(*endereco) : QImage();
  if (!logo.isNull()) {
    // Contained in the logo's height and the card's width, left-aligned.
    const QSizeF natural = logo.deviceIndependentSize();
    // On a card 120 wide, 96 remain between the paddings: a 120 by 30 logo shrinks to 96 by 24 and
    // is drawn 3 pixels lower to stay centred.
    const QSizeF caixa = natural.scaled(QSizeF(largura, kMonograma), Qt::KeepAspectRatio);
    p.drawImage(QRectF(QPointF(kPadding, kPadding + (kMonograma - caixa.height()) / 2), caixa), logo);
  } else {
    const QRectF quadro(kPadding, kPadding, kMonograma, kMonograma);
    QColor fundo = acento;
    fundo.setAlphaF(0.18);
    p.setPen(Qt::NoPen);
    p.setBrush(fundo);
    p.drawRoundedRect(quadro, 6, 6);
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(15);
    p.setFont(f);
    p.setPen(acento);
    p.drawText(quadro, Qt::AlignCenter, monograma(marca_.nome));
  }
  const int x = kPadding;
  QFont nomeFonte = font();
  nomeFonte.setBold(true);
  nomeFonte.setPixelSize(kNomePx);
  p.setFont(nomeFonte);
  p.setPen(theme.colors.onSurface);
  const QFontMetrics mn(nomeFonte);
  // Logo and monogram share the same 30-pixel band, so the name starts at 12 + 30 + 8 = 50 either
  // way and does not jump when the logo arrives.
  const int yNome = kPadding + kMonograma + kSobLogo;
  p.drawText(QRect(x, yNome, largura, mn.height()), Qt::AlignLeft | Qt::AlignVCenter,
             mn.elidedText(marca_.nome, Qt::ElideRight, largura));
  if (texto_) {
    QFont textoFonte = font();
    textoFonte.setPixelSize(kTextoPx);
    p.setFont(textoFonte);
    p.setPen(theme.colors.onSurfaceVariant);
    const QFontMetrics mt(textoFonte);
    // Two lines at most, the second cut with an ellipsis.
    QString resto = *texto_;
    int y = yNome + mn.height() + 4;
    for (int linha = 0; linha < 2 && !resto.isEmpty(); ++linha) {
      int corte = int(resto.size());
      // Shortens the line from its end until it fits, back to the previous space or, within a
      // single long word, one character at a time. If only "Notas e" of "Notas e tarefas" fits,
      // the cut goes from 15 to 7 and "tarefas" is left for the second line.
      while (corte > 0 && mt.horizontalAdvance(resto.left(corte)) > largura) {
        const qsizetype espaco = resto.lastIndexOf(u' ', corte - 1);
        corte = espaco > 0 ? static_cast<int>(espaco) : corte - 1;
      }
      // At least one character is taken, so the text advances even when the card is too narrow for
      // any.
      const QString parte = linha == 1 ? mt.elidedText(resto, Qt::ElideRight, largura) : resto.left(std::max(corte, 1));
      p.drawText(QRect(x, y, largura, mt.height()), Qt::AlignLeft | Qt::AlignVCenter, parte);
      resto = resto.mid(parte.size()).trimmed();
      y += mt.height();
    }
  }
}

EcossistemaRodape::EcossistemaRodape(QString produto, QString assinatura, EcossistemaFonte fonte, QString idioma,
                                     std::function<void(QUrl)> abrir, BaixarLogo baixar, QWidget* parent)
    : QWidget(parent),
      produto_(std::move(produto)),
      assinatura_(std::move(assinatura)),
      fonte_(std::move(fonte)),
      idioma_(std::move(idioma)),
      abrir_(std::move(abrir)),
      baixar_(std::move(baixar)),
      dados_(ecossistemaRetrato()) {
  setObjectName(QStringLiteral("EcossistemaRodape"));
  const RotulosEcossistema& r = RotulosEcossistema::de(idioma_);
  setAccessibleName(r.titulo);
  auto* coluna = new QVBoxLayout(this);
  coluna->setContentsMargins(16, 16, 16, 16);
  coluna->setSpacing(12);
  QLabel* titulo = rotulo(r.titulo, this);
  titulo->setObjectName(QStringLiteral("ecossistema-titulo"));
  QFont tf = titulo->font();
  tf.setBold(true);
  tf.setPixelSize(16);
  titulo->setFont(tf);
  coluna->addWidget(titulo);
  grade_ = new QWidget(this);
  gradeLayout_ = new QGridLayout(grade_);
  gradeLayout_->setContentsMargins(0, 0, 0, 0);
  gradeLayout_->setSpacing(kVao);
  coluna->addWidget(grade_);
  redes_ = new QWidget(this);
  redes_->setObjectName(QStringLiteral("ecossistema-redes"));
  coluna->addWidget(redes_);
  auto* linha = new QFrame(this);
  linha->setFrameShape(QFrame::HLine);
  coluna->addWidget(linha);
  legal_ = rotulo(QString(), this);
  legal_->setObjectName(QStringLiteral("ecossistema-legal"));
  coluna->addWidget(legal_);
  QLabel* assinado = rotulo(assinatura_, this);
  assinado->setObjectName(QStringLiteral("ecossistema-assinatura"));
  setThemedTextColor(assinado, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  coluna->addWidget(assinado);
  // Needs grade_, redes_ and legal_, so it follows their creation.
  mostrar(dados_);
  // A QCoro task runs at once up to its first suspension, so a stored copy replaces the built-in
  // list before the constructor returns.
  detach(carregar(), "ecosystem footer");
}

QCoro::Task<void> EcossistemaRodape::carregar() {
  QPointer<EcossistemaRodape> self(this);
  const EcossistemaFonte fonte = fonte_;
  if (std::optional<EcossistemaDados> guardado = fonte.carregarRapido(); guardado && self) self->mostrar(*guardado);
  QCoro::Task<std::optional<EcossistemaDados>> atualizando = fonte.atualizar();
  std::optional<EcossistemaDados> fresco = co_await std::move(atualizando);
  // No result leaves the list already on screen untouched.
  if (fresco && self) self->mostrar(std::move(*fresco));
}

QList<CartaoMarca*> EcossistemaRodape::cartoes() const {
  QList<CartaoMarca*> out;
  for (CartaoMarca* c : grade_->findChildren<CartaoMarca*>(QString(), Qt::FindDirectChildrenOnly))
    if (!c->property("descartado").toBool()) out << c;
  return out;
}

void EcossistemaRodape::mostrar(EcossistemaDados dados) {
  dados_ = std::move(dados);
  for (CartaoMarca* c : cartoes()) {
    c->setProperty("descartado", true);
    c->hide();
    c->deleteLater();
  }
  while (QLayoutItem* item = gradeLayout_->takeAt(0)) delete item;
  for (const EcossistemaMarca& m : dados_.marcas) {
    if (m.id == produto_) continue;
    // The handler keeps its own copy, because m lives in dados_, which the next list replaces.
    const QString link = m.url;
    auto* cartao = new CartaoMarca(m, m.texto(idioma_), [this, link] { abrirLink(link); }, baixar_, grade_);
    cartao->hide();
  }
  // A widget holds one layout at a time, so the old one goes before the new wrap layout is made.
  // Deleting it does not delete the label and chips, which are removed separately.
  delete redes_->layout();
  for (QWidget* w : redes_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) w->deleteLater();
  const QList<RotuloRede> links = dados_.todasRedes();
  redes_->setVisible(!links.isEmpty());
  if (!links.isEmpty()) {
    auto* wrap = new KWrapLayout(8, 8, redes_);
    wrap->addWidget(rotulo(RotulosEcossistema::de(idioma_).redes, redes_));
    for (const RotuloRede& r : links) {
      auto* chip = new QPushButton(r.rotulo, redes_);
      chip->setObjectName(QStringLiteral("ecossistema-rede-") + r.rotulo);
      chip->setCursor(Qt::PointingHandCursor);
      const QString link = r.url;
      connect(chip, &QPushButton::clicked, this, [this, link] { abrirLink(link); });
      wrap->addWidget(chip);
    }
  }
  legal_->setText(dados_.razaoSocial + QStringLiteral(" · CNPJ ") + dados_.cnpj);
  // Zero matches no real column count, so dispor cannot take the grid as already arranged.
  colunas_ = 0;
  dispor();
  emit mudou();
}

void EcossistemaRodape::dispor() {
  // Before the grid has a width, the footer's own is used less its two 16-pixel margins: 600 gives
  // 568, hence three columns.
  const int colunas = colunasMarcas(grade_->width() > 0 ? grade_->width() : width() - 32);
  // Resizing comes through here constantly; the cards are placed again only when the column count
  // changes or the grid is empty.
  if (colunas == colunas_ && gradeLayout_->count() > 0) return;
  colunas_ = colunas;
  while (QLayoutItem* item = gradeLayout_->takeAt(0)) delete item;
  int i = 0;
  for (CartaoMarca* c : cartoes()) {
    // With three columns, card 5 goes to row 1, column 2.
    gradeLayout_->addWidget(c, i / colunas, i % colunas);
    c->show();
    ++i;
  }
  // A grid layout remembers the stretch of columns no longer used. Going from four to two, columns
  // 2 and 3 must return to 0 or they would still claim width.
  for (int col = 0; col < 4; ++col) gradeLayout_->setColumnStretch(col, col < colunas ? 1 : 0);
}

void EcossistemaRodape::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  dispor();
}

void EcossistemaRodape::abrirLink(const QString& link) {
  // Strict parsing rejects a malformed address instead of repairing it. Cards and chips both end
  // here, and an address that does not qualify is ignored silently.
  const QUrl url(link, QUrl::StrictMode);
  // Only https leaves for the browser.
  if (url.isValid() && url.scheme() == QLatin1String("https") && abrir_) abrir_(url);
}

}  // namespace kivora::ecossistema
