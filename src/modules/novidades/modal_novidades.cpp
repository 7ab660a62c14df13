/*
 * Builds the paged dialog and runs it from check to record. The constructor lays out the fixed
 * frame once; montarPagina then refills the scrolling body and updates the marks and buttons, and
 * avancar and voltar call it after moving indice_. The buttons that end the dialog do not close it
 * themselves: they emit concluido, which mostrarNovidades turns into closing the host dialog, and
 * the see-all callback runs after that. verificarNovidades sits on top: it asks the service for
 * the entries to show, awaits the dialog, and only then marks them as seen.
 */
#include "modules/novidades/modal_novidades.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "modules/novidades/registro.h"
#include "ui/kit/kivora_dialog.h"

namespace kivora::novidades {

namespace {

constexpr int kPadding = 24;
constexpr int kImagemRaio = 14;


// A mark row: the current page a pill, the others dots.
class MarcasPagina : public QWidget {
 public:
  MarcasPagina(QWidget* parent) : QWidget(parent) { setFixedHeight(7); }
  void definir(int total, int atual, CoresNovidades cores) {
    total_ = total;
    atual_ = atual;
    cores_ = cores;
    // Dots are 7 wide with gaps of 6, and the pill adds 11 to one of them: three pages need 21 +
    // 12 + 11 = 44. paintEvent repeats this sum to centre the row, so both must change together.
    setMinimumWidth(total * 7 + (total - 1) * 6 + 11);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const int largura = total_ * 7 + (total_ - 1) * 6 + 11;
    double x = (width() - largura) / 2.0;
    for (int i = 0; i < total_; ++i) {
      const int w = i == atual_ ? 18 : 7;
      QColor c = i == atual_ ? cores_.primaria : cores_.textoSecundario;
      if (i != atual_) c.setAlphaF(0.35);
      p.setBrush(c);
      p.drawRoundedRect(QRectF(x, 0, w, 7), 3.5, 3.5);
      x += w + 6;
    }
  }

 private:
  int total_ = 0, atual_ = 0;
  CoresNovidades cores_;
};

}  // namespace

// The list must have at least one entry, because montarPagina reads the entry at index 0;
// mostrarNovidades returns early on an empty list.
ModalNovidades::ModalNovidades(QList<Novidade> novidades, QString idioma, TemaNovidades tema,
                               std::function<void()> aoVerTodas, BaixarImagem baixar, QWidget* parent)
    : QWidget(parent),
      novidades_(std::move(novidades)),
      idioma_(std::move(idioma)),
      tema_(std::move(tema)),
      aoVerTodas_(std::move(aoVerTodas)),
      baixar_(std::move(baixar)) {
  setObjectName(QStringLiteral("novidades-modal"));
  const RotulosNovidades& r = RotulosNovidades::de(idioma_);
  setMaximumWidth(tema_.largura);
  // Capped by the theme's width so that the minimum never exceeds the maximum: a width of 300
  // gives 300 for both, 480 gives 360 and 480.
  setMinimumWidth(std::min(tema_.largura, 360));
  QFont fonte = font();
  fonte.setFamilies({tema_.familiaFonte, fonte.family()});
  setFont(fonte);
  auto* coluna = new QVBoxLayout(this);
  coluna->setContentsMargins(kPadding, kPadding - 4, kPadding, kPadding);
  coluna->setSpacing(12);

  auto* topo = new QHBoxLayout;
  auto* brilho = new QLabel(QStringLiteral("✦"), this);
  // No member keeps this label; restyle finds it by this object name, so the name must be the same
  // in both places.
  brilho->setObjectName(QStringLiteral("novidades-brilho"));
  topo->addWidget(brilho);
  cabecalho_ = new QLabel(r.cabecalho, this);
  cabecalho_->setObjectName(QStringLiteral("novidades-cabecalho"));
  QFont negrito = cabecalho_->font();
  negrito.setBold(true);
  cabecalho_->setFont(negrito);
  topo->addWidget(cabecalho_, 1);
  fechar_ = new QPushButton(QStringLiteral("✕"), this);
  fechar_->setObjectName(QStringLiteral("novidades-x"));
  fechar_->setToolTip(r.fechar);
  fechar_->setAccessibleName(r.fechar);
  fechar_->setCursor(Qt::PointingHandCursor);
  connect(fechar_, &QPushButton::clicked, this, [this] { emit concluido(false); });
  topo->addWidget(fechar_);
  coluna->addLayout(topo);

  auto* rolagem = new QScrollArea(this);
  rolagem->setFrameShape(QFrame::NoFrame);
  // The body takes the width of the view, which lets the word-wrapped labels break there instead
  // of needing the sideways scroll bar that is turned off.
  rolagem->setWidgetResizable(true);
  rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  corpo_ = new QWidget(rolagem);
  corpo_->setObjectName(QStringLiteral("novidades-corpo"));
  corpoColuna_ = new QVBoxLayout(corpo_);
  corpoColuna_->setContentsMargins(0, 0, 0, 0);
  corpoColuna_->setSpacing(8);
  rolagem->setWidget(corpo_);
  coluna->addWidget(rolagem, 1);

  marcas_ = new MarcasPagina(this);
  marcas_->setObjectName(QStringLiteral("novidades-marcas"));
  marcas_->setVisible(novidades_.size() > 1);
  coluna->addWidget(marcas_);

  auto* botoes = new QHBoxLayout;
  pular_ = new QPushButton(r.pular, this);
  pular_->setObjectName(QStringLiteral("novidades-pular"));
  connect(pular_, &QPushButton::clicked, this, [this] { emit concluido(false); });
  botoes->addWidget(pular_);
  botoes->addStretch(1);
  anterior_ = new QPushButton(r.anterior, this);
  anterior_->setObjectName(QStringLiteral("novidades-anterior"));
  connect(anterior_, &QPushButton::clicked, this, [this] { voltar(); });
  botoes->addWidget(anterior_);
  ok_ = new QPushButton(this);
  ok_->setObjectName(QStringLiteral("novidades-ok"));
  connect(ok_, &QPushButton::clicked, this, [this] { avancar(); });
  botoes->addWidget(ok_);
  for (QPushButton* b : {pular_, anterior_, ok_}) b->setCursor(Qt::PointingHandCursor);
  coluna->addLayout(botoes);
  // Focus given to the dialog's widget goes to the main button. The two calls after this come last
  // because they use the controls created above.
  setFocusProxy(ok_);
  restyle();
  montarPagina();
}

void ModalNovidades::avancar() {
  if (indice_ >= paginas() - 1) {
    emit concluido(false);
    return;
  }
  ++indice_;
  montarPagina();
}

void ModalNovidades::voltar() {
  if (indice_ == 0) return;
  --indice_;
  montarPagina();
}

void ModalNovidades::montarPagina() {
  const RotulosNovidades& r = RotulosNovidades::de(idioma_);
  const CoresNovidades cores = CoresNovidades::resolver(tema_, this);
  // takeAt hands over the layout item, which must be deleted here, but not the widget, which goes
  // separately through deleteLater once control is back in the event loop. The closing stretch is
  // an item without a widget, hence the test.
  while (QLayoutItem* item = corpoColuna_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  // The old button is on its way to deletion, so the pointer is cleared before the accessor can
  // return it; it stays null when there is no see-all callback.
  verTodas_ = nullptr;
  const Novidade& n = novidades_.at(indice_);
  const TextoNovidade texto = n.texto(idioma_);
  // A new page gets a new picture view, keyed by its entry.
  auto* imagem = new ImagemNovidade(n, idioma_, kImagemRaio, baixar_, corpo_);
  imagem->setProperty("chave", n.chave());
  corpoColuna_->addWidget(imagem);
  auto* rotulo = new QLabel(rotuloNovidade(n, idioma_), corpo_);
  rotulo->setObjectName(QStringLiteral("novidades-rotulo"));
  rotulo->setStyleSheet(QStringLiteral("color: %1;").arg(corCss(cores.textoSecundario)));
  corpoColuna_->addWidget(rotulo);
  auto* titulo = new QLabel(texto.titulo, corpo_);
  titulo->setObjectName(QStringLiteral("novidades-titulo"));
  titulo->setWordWrap(true);
  // Without this QLabel guesses the format, and text that looks like HTML would be rendered as
  // markup.
  titulo->setTextFormat(Qt::PlainText);
  QFont grande = titulo->font();
  grande.setPixelSize(22);
  grande.setWeight(QFont::Black);
  titulo->setFont(grande);
  titulo->setStyleSheet(QStringLiteral("color: %1;").arg(corCss(cores.textoPrincipal)));
  corpoColuna_->addWidget(titulo);
  auto* frase = new QLabel(texto.frase, corpo_);
  frase->setObjectName(QStringLiteral("novidades-frase"));
  frase->setWordWrap(true);
  frase->setTextFormat(Qt::PlainText);
  frase->setStyleSheet(QStringLiteral("color: %1;").arg(corCss(cores.textoPrincipal)));
  corpoColuna_->addWidget(frase);
  for (const QString& item : texto.itens) {
    auto* linha = new QLabel(QStringLiteral("•  ") + item, corpo_);
    linha->setObjectName(QStringLiteral("novidades-item"));
    linha->setWordWrap(true);
    linha->setTextFormat(Qt::PlainText);
    linha->setStyleSheet(QStringLiteral("color: %1;").arg(corCss(cores.textoPrincipal)));
    corpoColuna_->addWidget(linha);
  }
  // The callback is only tested here, not called: it decides whether the button exists, and the
  // click just reports true through concluido.
  if (aoVerTodas_) {
    verTodas_ = new QPushButton(r.verTodas, corpo_);
    verTodas_->setObjectName(QStringLiteral("novidades-ver-todas"));
    verTodas_->setFlat(true);
    verTodas_->setCursor(Qt::PointingHandCursor);
    verTodas_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; text-align: left; padding: 4px 0; }")
                                 .arg(corCss(cores.primaria)));
    connect(verTodas_, &QPushButton::clicked, this, [this] { emit concluido(true); });
    corpoColuna_->addWidget(verTodas_, 0, Qt::AlignLeft);
  }
  corpoColuna_->addStretch(1);
  // The cast holds because the constructor stores a MarcasPagina in marcas_ and nothing else
  // assigns it.
  static_cast<MarcasPagina*>(marcas_)->definir(paginas(), indice_, cores);
  anterior_->setVisible(indice_ > 0);
  // With three pages, indices 0 and 1 show the next label and index 2 the closing one, matching
  // the test in avancar that ends the dialog.
  const bool ultima = indice_ == paginas() - 1;
  ok_->setText(ultima ? r.entendi : r.proxima);
  ok_->setAccessibleName(ok_->text());
  ok_->setFocus(Qt::OtherFocusReason);
}

// The style sheets hold the colours as fixed text, so they must be written again when the palette
// or style changes. Only child widgets get a sheet: one set on this widget would send it a
// StyleChange and bring changeEvent back here.
void ModalNovidades::restyle() {
  const CoresNovidades cores = CoresNovidades::resolver(tema_, this);
  cabecalho_->setStyleSheet(QStringLiteral("color: %1;").arg(corCss(cores.primaria)));
  findChild<QLabel*>(QStringLiteral("novidades-brilho"))->setStyleSheet(QStringLiteral("color: %1;").arg(corCss(cores.primaria)));
  fechar_->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 8px; } QPushButton:focus { border: 2px solid %2; "
                     "border-radius: 6px; }")
          .arg(corCss(cores.textoSecundario), corCss(cores.primaria)));
  pular_->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; border: none; padding: 8px 12px; } QPushButton:focus { border: 2px solid %2; "
                     "border-radius: 8px; }")
          .arg(corCss(cores.textoSecundario), corCss(cores.primaria)));
  anterior_->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; border: none; padding: 8px 12px; } QPushButton:focus { border: 2px solid %1; "
                     "border-radius: 8px; }")
          .arg(corCss(cores.primaria)));
  ok_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 10px; "
                                    "padding: 9px 20px; font-weight: 600; } QPushButton:focus { border: 2px solid %3; }")
                         .arg(corCss(cores.primaria), corCss(cores.sobrePrimaria), corCss(cores.textoPrincipal)));
}

void ModalNovidades::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) restyle();
}

void ModalNovidades::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    // Enter on any control but another button is the main button's press.
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    if (focused && focused != ok_) focused->click();
    else ok_->click();
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

void ModalNovidades::paintEvent(QPaintEvent*) {
  const CoresNovidades cores = CoresNovidades::resolver(tema_, this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(cores.superficie);
  p.drawRoundedRect(QRectF(rect()), tema_.raio, tema_.raio);
}

QCoro::Task<void> mostrarNovidades(QWidget* contexto, QString idioma, QList<Novidade> lista, TemaNovidades tema,
                                   std::function<void()> aoVerTodas, BaixarImagem baixar) {
  if (lista.isEmpty() || !contexto) co_return;
  // Shared by the close handler, which writes it, and this coroutine, which reads it after the
  // dialog has closed. It stays false if the dialog closes without concluido.
  auto verTodas = std::make_shared<bool>(false);
  const bool comVerTodas = static_cast<bool>(aoVerTodas);
  KDialogBuilder builder = [lista, idioma, tema, comVerTodas, baixar, verTodas](KDialogHost& host) -> QWidget* {
    QPointer<KDialogHost> dialog(&host);
    // The empty function only makes the see-all button appear; the real callback waits until the
    // dialog has closed.
    auto* modal = new ModalNovidades(lista, idioma, tema, comVerTodas ? std::function<void()>([] {}) : nullptr,
                                     baixar, &host);
    // Nine tenths of the window: a height of 800 gives 720. Without a window the result is 0 and
    // no limit is set.
    const int altura = host.window() ? host.window()->height() * 9 / 10 : 0;
    if (altura > 0) modal->setMaximumHeight(altura);
    QObject::connect(modal, &ModalNovidades::concluido, modal, [dialog, verTodas](bool todas) {
      *verTodas = todas;
      // The answer is already stored at this point, which matters because ending the dialog lets
      // the waiting coroutine read it.
      if (dialog) dialog->close(std::any(true));
    });
    return modal;
  };
  QCoro::Task<std::optional<std::any>> shown = showKivoraDialog(std::move(builder), contexto, true);
  co_await std::move(shown);
  if (*verTodas && aoVerTodas) aoVerTodas();
}

QCoro::Task<void> verificarNovidades(QWidget* contexto, FonteNovidades fonte, Preferences* preferencias,
                                     QString versao, QString idioma, TemaNovidades tema,
                                     std::function<void()> aoVerTodas, BaixarImagem baixar) {
  // The context can be destroyed while the entries are being chosen; the check after the await
  // then ends the run without marking anything as seen.
  QPointer<QWidget> montado(contexto);
  try {
    if (!preferencias) throw std::runtime_error("sem preferências");
    ServicoNovidades servico(*preferencias, versao);
    QCoro::Task<QList<Novidade>> escolhendo = servico.paraMostrar(fonte);
    const QList<Novidade> lista = co_await std::move(escolhendo);
    if (lista.isEmpty() || !montado) co_return;
    QCoro::Task<void> mostrando = mostrarNovidades(montado, idioma, lista, tema, aoVerTodas, baixar);
    co_await std::move(mostrando);
    // Reached only after the dialog's task completes, so an exception on the way leaves the
    // entries unmarked.
    servico.marcarVista(lista);
  } catch (const std::exception& e) {
    registrar(QStringLiteral("novidades: ") + QString::fromUtf8(e.what()));
  }
}

}  // namespace kivora::novidades
