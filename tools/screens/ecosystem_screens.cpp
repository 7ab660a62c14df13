/*
 * Takes pictures of the brands footer without using the network. A feed written into the
 * preferences beforehand supplies the brands, and a loader function paints the logos on request.
 * For each brightness and width the footer is built in a fresh window, given real time to load,
 * fitted to its height, settled on the fake clock and saved.
 */
#include "ecosystem_screens.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include "model/async/clock.h"
#include "modules/ecossistema/ecossistema_rodape.h"
#include "picture_steps.h"
#include "platform/preferences.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"

namespace kivora {

namespace {

// The entries cover different logo cases: the first has no logo and shares the id given to the
// footer as its own, the second has a coloured and a white file, the third a single coloured one
// in the flat field, the fourth none, and the last names a file that the loader refuses.
const char* kBrands = R"({"marcas": [
  {"id": "kivora", "nome": "Kivora", "url": "https://kivora.app"},
  {"id": "pellam-estudio", "nome": "Pellam Estúdio", "url": "https://estudio.pellam.com.br", "cor": "#F97316",
   "descricao": {"en": "Independent games made in Brazil."},
   "logos": {"cor": {"png": "https://marcas.pellam.com.br/estudio-cor.png"},
             "branco": {"png": "https://marcas.pellam.com.br/estudio-branco.png"}}},
  {"id": "pellam-play", "nome": "Pellam Play", "url": "https://play.pellam.com.br", "cor": "#22C55E",
   "descricao": {"en": "Tournaments and leagues for everyone, every weekend of the year."},
   "logo_cor": "https://marcas.pellam.com.br/play-cor.png"},
  {"id": "pellam-arte", "nome": "Pellam Arte", "url": "https://arte.pellam.com.br", "cor": "#EC4899",
   "descricao": {"en": "Free art and assets for creators."}},
  {"id": "pellam-escola", "nome": "Pellam Escola", "url": "https://escola.pellam.com.br", "cor": "#0EA5E9",
   "descricao": {"en": "Game-making courses."}, "logo_cor": "https://marcas.pellam.com.br/missing.png"}],
  "empresa": {"razao_social": "Pellam Tecnologia Ltda.", "cnpj": "00.000.000/0001-00"},
  "redes": {"instagram": "https://www.instagram.com/pellam", "youtube": "https://www.youtube.com/@pellam"}})";

// A wordmark: a rounded mark in the colour and the brand's word beside it.
QByteArray wordmark(const QString& word, QColor colour) {
  QImage image(240, 60, QImage::Format_ARGB32);
  // The canvas must be cleared, since a new QImage has undefined pixels; transparency lets the
  // footer's background show through, and PNG keeps it.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawRoundedRect(QRectF(4, 6, 48, 48), 14, 14);
  QFont f(QStringLiteral("Sora"));
  f.setPixelSize(34);
  f.setBold(true);
  p.setFont(f);
  p.setPen(colour);
  // The mark ends at x 52, so the word starts 10 pixels later and has the remaining 178 of the 240
  // pixels.
  p.drawText(QRect(62, 0, 178, 60), Qt::AlignLeft | Qt::AlignVCenter, word);
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QCoro::Task<QByteArray> cannedLogo(QUrl url) {
  // Only the last part of the address decides, so the host and folder play no role.
  const QString name = url.fileName();
  if (name == QLatin1String("estudio-cor.png")) co_return wordmark(QStringLiteral("Estúdio"), QColor(0xF9, 0x73, 0x16));
  if (name == QLatin1String("estudio-branco.png")) co_return wordmark(QStringLiteral("Estúdio"), Qt::white);
  if (name == QLatin1String("play-cor.png")) co_return wordmark(QStringLiteral("Play"), QColor(0x22, 0xC5, 0x5E));
  // Any other name, such as the feed's missing.png, fails when the footer awaits the task, which
  // exercises a brand whose logo cannot be loaded.
  throw std::runtime_error("not found");
}

}  // namespace

void renderEcosystemScreens(QApplication& app, const QDir& out) {
  QTemporaryDir dir;
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const QString bname = QLatin1String(b == Brightness::dark ? "dark" : "light");
    applyKivoraTheme(app, kivoraTheme(b, QStringLiteral("en"), false), KTextScaler::application());
    for (int width : {1280, 420}) {
      FakeClock clock;
      Preferences prefs(dir.filePath(QStringLiteral("ecosystem-%1-%2.json").arg(width).arg(bname)), QStringLiteral("s."));
      prefs.setString(ecossistema::kChaveFeed, QString::fromUtf8(kBrands));
      // The time stamp comes from the same fake clock that the footer's source receives, so the
      // stored feed has an age of zero.
      prefs.setInt(ecossistema::kChaveQuando, clock.nowMs());
      ecossistema::EcossistemaFonte fonte;
      fonte.url = QUrl(QStringLiteral("https://marcas.pellam.com.br/marcas.json"));
      // The source holds plain pointers, so the preferences and the clock must outlive the footer.
      // The inner block below ends the window, and the footer with it, before either of them.
      fonte.preferencias = &prefs;
      fonte.clock = &clock;
      {
        QWidget window;
        // The third argument is true at 420 and false at 1280, while the application-wide theme
        // above keeps it false for both.
        KivoraTheme::setFor(&window, &kivoraTheme(b, QStringLiteral("en"), width < 900));
        window.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(24, 24, 24, 24);
        // The link callback does nothing, so no browser can open during a run.
        auto* rodape = new ecossistema::EcossistemaRodape(QStringLiteral("kivora"), QStringLiteral("Kivora by Pellam"),
                                                          fonte, QStringLiteral("en"), [](QUrl) {}, cannedLogo, &window);
        column->addWidget(rodape);
        column->addStretch(1);
        window.resize(width, 560);
        window.show();
        QElapsedTimer waited;
        waited.start();
        // Waits 600 ms of real time whatever has loaded; the fake clock stands still meanwhile.
        // The short sleep keeps the loop from using a full processor core.
        while (waited.elapsed() < 600) {
          QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
          QThread::msleep(2);
        }
        // The height is fitted after loading, when the size hint can include the content: a hint
        // of 700 gives 700, one of 400 stays at 560. The new size needs another settling before
        // the picture.
        window.resize(width, std::max(560, window.sizeHint().height()));
        settleFrames(clock);
        savePicture(window, out.filePath(QStringLiteral("ecosystem-footer-%1-%2.png").arg(width).arg(bname)));
      }
    }
  }
}

}  // namespace kivora
