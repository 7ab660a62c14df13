/*
 * Shows the notes as a scrolling column of cards and loads them again on F5 or a downward pull.
 * Every load goes through recarregar, which takes a new generation number, shows the spinner and
 * detaches the carregar coroutine. If that load is still the newest when it ends, mostrar replaces
 * the cards and emits carregou. A card draws itself and emits aberto; the screen answers by
 * opening the dialog with that card's note.
 */
#include "modules/novidades/tela_novidades.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "modules/novidades/modal_novidades.h"
#include "ui/layout/k_spinner.h"

namespace kivora::novidades {

namespace {
constexpr int kCartaoLargura = 720;
constexpr int kCartaoRaio = 20;
// Downward drag, in pixels, that counts as a pull: pressed at y 100, it fires at y 164.
constexpr int kPuxar = 64;

}  // namespace

CartaoNovidade::CartaoNovidade(const Novidade& novidade, const QString& idioma, const TemaNovidades& tema,
                               BaixarImagem baixar, QWidget* parent)
    : QWidget(parent), novidade_(novidade), tema_(tema) {
  setObjectName(QStringLiteral("novidades-cartao"));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setMaximumWidth(kCartaoLargura);
  // The label colours are fixed here through style sheets, while paintEvent resolves the
  // background and the focus ring again on each paint.
  const CoresNovidades cores = CoresNovidades::resolver(tema_, parent);
  const TextoNovidade texto = novidade_.texto(idioma);
  setAccessibleName(texto.titulo);
  auto* coluna = new QVBoxLayout(this);
  // No margin at the top and sides, so the picture can reach the card's edges; the labels bring
  // their own 16 pixels at each side.
  coluna->setContentsMargins(0, 0, 0, 16);
  coluna->setSpacing(6);
  coluna->addWidget(new ImagemNovidade(novidade_, idioma, 0, std::move(baixar), this));
  const auto linha = [&](const QString& t, const char* nome, const QColor& c, int px, QFont::Weight peso) {
    auto* l = new QLabel(t, this);
    l->setObjectName(QString::fromLatin1(nome));
    // Note text is shown literally. QLabel's automatic detection would otherwise render anything
    // that looks like markup.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setContentsMargins(16, 0, 16, 0);
    QFont f = l->font();
    // The label's own family stays second, as a fallback when the theme's font is not installed.
    f.setFamilies({tema_.familiaFonte, f.family()});
    // A px of 0 keeps the inherited font size.
    if (px > 0) f.setPixelSize(px);
    f.setWeight(peso);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(corCss(c)));
    coluna->addWidget(l);
  };
  coluna->addSpacing(6);
  linha(rotuloNovidade(novidade_, idioma), "novidades-rotulo", cores.textoSecundario, 0, QFont::Normal);
  linha(texto.titulo, "novidades-titulo", cores.textoPrincipal, 20, QFont::Bold);
  linha(texto.frase, "novidades-frase", cores.textoPrincipal, 0, QFont::Normal);
}

void CartaoNovidade::paintEvent(QPaintEvent*) {
  const CoresNovidades cores = CoresNovidades::resolver(tema_, this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(hasFocus() ? QPen(cores.primaria, 2) : Qt::NoPen);
  p.setBrush(cores.destaque);
  // Inset by one pixel because the 2-pixel focus pen is centred on the outline; half of it would
  // otherwise be cut off at the widget's border.
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kCartaoRaio, kCartaoRaio);
}

void CartaoNovidade::mouseReleaseEvent(QMouseEvent* e) {
  // Qt sends the release to the widget that was pressed, even outside it. The position test lets
  // the user cancel by dragging off the card before letting go.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit aberto();
  QWidget::mouseReleaseEvent(e);
}

void CartaoNovidade::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
    emit aberto();
    return;
  }
  QWidget::keyPressEvent(e);
}

TelaNovidades::TelaNovidades(FonteNovidades fonte, QString idioma, TemaNovidades tema, QString plataforma,
                             Preferences* preferencias, BaixarImagem baixar, QWidget* parent)
    : QWidget(parent),
      fonte_(std::move(fonte)),
      idioma_(std::move(idioma)),
      tema_(std::move(tema)),
      plataforma_(std::move(plataforma)),
      preferencias_(preferencias),
      baixar_(std::move(baixar)) {
  setObjectName(QStringLiteral("TelaNovidades"));
  setFocusPolicy(Qt::StrongFocus);
  const RotulosNovidades& r = RotulosNovidades::de(idioma_);
  const CoresNovidades cores = CoresNovidades::resolver(tema_, parent);
  auto* coluna = new QVBoxLayout(this);
  coluna->setContentsMargins(0, 0, 0, 0);
  coluna->setSpacing(0);
  titulo_ = new QLabel(r.titulo, this);
  titulo_->setObjectName(QStringLiteral("novidades-tela-titulo"));
  titulo_->setFixedHeight(56);
  titulo_->setContentsMargins(20, 0, 20, 0);
  QFont f = titulo_->font();
  f.setFamilies({tema_.familiaFonte, f.family()});
  f.setPixelSize(20);
  f.setBold(true);
  titulo_->setFont(f);
  titulo_->setStyleSheet(QStringLiteral("color: %1;").arg(corCss(cores.textoPrincipal)));
  coluna->addWidget(titulo_);
  setAccessibleName(r.titulo);

  progresso_ = new KSpinner(this);
  progresso_->setObjectName(QStringLiteral("novidades-progresso"));
  coluna->addWidget(progresso_, 0, Qt::AlignHCenter);
  vazio_ = new QLabel(r.vazio, this);
  vazio_->setObjectName(QStringLiteral("novidades-vazio"));
  vazio_->setAlignment(Qt::AlignCenter);
  vazio_->setStyleSheet(QStringLiteral("color: %1;").arg(corCss(cores.textoSecundario)));
  coluna->addWidget(vazio_, 1);

  rolagem_ = new QScrollArea(this);
  rolagem_->setFrameShape(QFrame::NoFrame);
  rolagem_->setWidgetResizable(true);
  rolagem_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lista_ = new QWidget(rolagem_);
  listaColuna_ = new QVBoxLayout(lista_);
  listaColuna_->setContentsMargins(20, 8, 20, 20);
  listaColuna_->setSpacing(16);
  rolagem_->setWidget(lista_);
  // Mouse events of a scroll area arrive at its viewport, so the pull has to be watched there and
  // not on the screen itself.
  rolagem_->viewport()->installEventFilter(this);
  coluna->addWidget(rolagem_, 1);
  // Must stay last: it uses the spinner, the empty label and the scroll area created above.
  recarregar();
}

// Looks at direct children of the list widget, so the widgets inside a card are not searched.
QList<CartaoNovidade*> TelaNovidades::cartoes() const {
  return lista_->findChildren<CartaoNovidade*>(QString(), Qt::FindDirectChildrenOnly);
}

void TelaNovidades::recarregar() {
  // Makes any load still running stale. If F5 comes during load 1, the counter becomes 2; load 1
  // then finds 1 against 2 and drops its result.
  const int geracao = ++geracao_;
  carregando_ = true;
  progresso_->show();
  vazio_->hide();
  rolagem_->hide();
  detach(carregar(geracao), "novidades screen");
}

QCoro::Task<void> TelaNovidades::carregar(int geracao) {
  // The screen can be destroyed while the load waits. Everything used across the wait is a local
  // copy, and members are touched again only after this pointer has been checked.
  QPointer<TelaNovidades> self(this);
  const FonteNovidades fonte = fonte_;
  Preferences* preferencias = preferencias_;
  const QString plataforma = plataforma_;
  QList<Novidade> lista;
  try {
    QCoro::Task<QList<Novidade>> carregando = fonte.carregar(preferencias);
    const QList<Novidade> todas = co_await std::move(carregando);
    for (const Novidade& n : todas)
      if (n.valeEm(plataforma) && n.completa()) lista << n;
  } catch (const std::exception&) {
    // A failed load ends as an empty list, so the user sees the empty text instead of an endless
    // spinner.
    lista.clear();
  }
  // A newer load replaced this one.
  if (!self || self->geracao_ != geracao) co_return;
  self->mostrar(lista);
}

void TelaNovidades::mostrar(const QList<Novidade>& lista) {
  carregando_ = false;
  progresso_->hide();
  // Both loops are needed: deleting a layout item does not delete its widget. deleteLater lets a
  // card finish an event it may still be handling, and taking every item also removes the old
  // stretch.
  for (CartaoNovidade* c : cartoes()) c->deleteLater();
  while (QLayoutItem* item = listaColuna_->takeAt(0)) delete item;
  if (lista.isEmpty()) {
    vazio_->show();
    rolagem_->hide();
    emit carregou();
    return;
  }
  for (const Novidade& n : lista) {
    auto* cartao = new CartaoNovidade(n, idioma_, tema_, baixar_, lista_);
    QPointer<TelaNovidades> self(this);
    // The note is captured by value, because a reload can delete the card while its dialog is
    // still open.
    connect(cartao, &CartaoNovidade::aberto, this, [self, n] {
      if (!self) return;
      detach(mostrarNovidades(self, self->idioma_, {n}, self->tema_, {}, self->baixar_), "novidades dialog");
    });
    listaColuna_->addWidget(cartao, 0, Qt::AlignHCenter);
    // The 40 is the list's left and right margin together. A screen 500 wide gives cards of 460,
    // one of 1000 stops at 720, and one of 180 is held at 200.
    cartao->setMinimumWidth(std::min(kCartaoLargura, std::max(200, width() - 40)));
  }
  // Takes up the spare height, so a few cards stay at the top instead of spreading out.
  listaColuna_->addStretch(1);
  rolagem_->show();
  emit carregou();
}

void TelaNovidades::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_F5) {
    recarregar();
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

bool TelaNovidades::eventFilter(QObject* watched, QEvent* e) {
  // Our pull: a drag that starts with the list at its top and goes down
  // far enough loads again.
  if (watched == rolagem_->viewport()) {
    // A press further down the list records no start, so an ordinary scroll back to the top cannot
    // trigger a reload.
    if (e->type() == QEvent::MouseButtonPress && rolagem_->verticalScrollBar()->value() == 0)
      puxarDe_ = static_cast<QMouseEvent*>(e)->position().toPoint();
    else if (e->type() == QEvent::MouseMove && puxarDe_ &&
             static_cast<QMouseEvent*>(e)->position().toPoint().y() - puxarDe_->y() >= kPuxar) {
      // Cleared before loading, so one long drag loads once; a new press is needed for the next.
      puxarDe_.reset();
      recarregar();
    } else if (e->type() == QEvent::MouseButtonRelease) {
      puxarDe_.reset();
    }
  }
  // The event is not consumed here, so clicks and scrolling go on working.
  return QWidget::eventFilter(watched, e);
}

}  // namespace kivora::novidades
