/*
 * Pictures the release notes from one feed held in memory, by two routes. The dialog gets notes
 * that are already parsed, so it can be drawn at once, while the screen fetches through its source
 * and has to be waited for. One fake clock serves the pictures of a brightness, and settleFrames
 * moves it on before each grab.
 */
#include "news_screens.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "picture_steps.h"
#include "modules/novidades/modal_novidades.h"
#include "modules/novidades/tela_novidades.h"
#include "platform/preferences.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/shell/kivora_news.h"

namespace kivora {

namespace {

// Two entries carry "versao" and one carries "tipo", "id" and "noAr" instead, so both shapes get
// drawn. The pictures ask for "en", which is why the English texts are full and the other
// languages often hold only fillers such as "f" and "a".
const char* kNewsFeed = R"({"versoes": [
  {"versao": "0.3.88", "publicado_em": "2026-12-12T10:00:00Z", "textos": {
    "pt": {"titulo": "Trilhas de aprendizado", "frase": "Aprenda fazendo.", "itens": ["a"]},
    "en": {"titulo": "Learning paths", "frase": "Learn Kivora by doing, step by step.",
           "itens": ["Guided paths across every page", "Wiki guides offline too", "What's new after an update"]},
    "ja": {"titulo": "学習パス", "frase": "一歩ずつ。", "itens": ["a"]}}},
  {"tipo": "servidor", "id": "pulse", "noAr": "0.3.80", "publicado_em": "2026-12-14T09:00:00Z", "textos": {
    "pt": {"titulo": "Pulso mais rápido", "frase": "f", "itens": ["a"]},
    "en": {"titulo": "A faster pulse", "frase": "The overview of what happens now loads in half the time.",
           "itens": ["Active voice rooms first"]},
    "ja": {"titulo": "より速いパルス", "frase": "f", "itens": ["a"]}}},
  {"versao": "0.3.87", "publicado_em": "2026-11-20T12:00:00Z", "textos": {
    "pt": {"titulo": "Calendário de eventos", "frase": "f", "itens": ["a"]},
    "en": {"titulo": "Events calendar", "frase": "See a server's events by month, week or list.",
           "itens": ["Recurring events", "Interest reminders"]},
    "ja": {"titulo": "イベントカレンダー", "frase": "f", "itens": ["a"]}}}
]})";

novidades::FonteNovidades cannedSource(FakeClock& clock) {
  novidades::FonteNovidades fonte = kivoraNewsSource(clock);
  // Only the fetch is replaced; the rest of the source stays as kivoraNewsSource made it. Whatever
  // address is asked for, the answer is the feed above. The lambda captures nothing, so its
  // coroutine does not depend on the lambda object staying alive.
  fonte.buscar = [](QUrl) -> QCoro::Task<std::optional<QByteArray>> { co_return QByteArray(kNewsFeed); };
  return fonte;
}

}  // namespace

void renderNewsScreens(QApplication& app, const QDir& out) {
  QTemporaryDir dir;
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const QString bname = QLatin1String(b == Brightness::dark ? "dark" : "light");
    applyKivoraTheme(app, kivoraTheme(b, QStringLiteral("en"), false), KTextScaler::application());
    // Declared outside the window scopes, so it outlives the widgets and the source built on it.
    FakeClock clock;
    {
      QWidget window;
      KivoraTheme::setFor(&window, &kivoraTheme(b, QStringLiteral("en"), false));
      window.setAutoFillBackground(true);
      window.resize(900, 760);
      const QList<novidades::Novidade> notes = novidades::lerRemotas(QByteArray(kNewsFeed),
                                                                     QUrl(QStringLiteral("https://kivora.app/novidades.json")));
      auto* modal = new novidades::ModalNovidades(notes, QStringLiteral("en"), kivoraNewsTheme(&window), [] {}, {},
                                                  &window);
      modal->resize(520, 660);
      // Centres the dialog in the window: (900 - 520) / 2 = 190 across and (760 - 660) / 2 = 50
      // down.
      modal->move((window.width() - modal->width()) / 2, (window.height() - modal->height()) / 2);
      window.show();
      settleFrames(clock);
      savePicture(window, out.filePath(QStringLiteral("news-dialog-%1.png").arg(bname)));
    }
    for (int width : {1280, 420}) {
      // Declared before the window so that it is destroyed after it: the screen is handed a
      // pointer to these preferences.
      Preferences prefs(dir.filePath(QStringLiteral("news-%1-%2.json").arg(width).arg(bname)), QStringLiteral("s."));
      QWidget window;
      KivoraTheme::setFor(&window, &kivoraTheme(b, QStringLiteral("en"), width < 900));
      window.setAutoFillBackground(true);
      window.resize(width, 900);
      auto* column = new QVBoxLayout(&window);
      column->setContentsMargins(0, 0, 0, 0);
      auto* screen = new novidades::TelaNovidades(cannedSource(clock), QStringLiteral("en"), kivoraNewsTheme(&window),
                                                  QStringLiteral("windows"), &prefs, {}, &window);
      column->addWidget(screen);
      window.show();
      // Each round is a second of fake time, so loading gets at most 200 fake seconds. If it is
      // still loading then, the picture is taken anyway.
      for (int i = 0; i < 200 && screen->carregando(); ++i) settleFrames(clock);
      // One more round lets the widgets that replaced the loading state be laid out and finish
      // their entrances.
      settleFrames(clock);
      savePicture(window, out.filePath(QStringLiteral("news-%1-%2.png").arg(width).arg(bname)));
    }
  }
}

}  // namespace kivora
