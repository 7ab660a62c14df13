#include "app/application.h"

#include <QDebug>
#include <QPointer>
#include <QVBoxLayout>

#include "app/composition.h"
#include "app/program_entry.h"
#include "engine/method_channel.h"
#include "model/async/detach.h"
#include "platform/hot_key_registrar.h"
#include "platform/reduced_motion_reader.h"
#include "platform/window_manager.h"
#include "state/kivora_state.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_fonts.h"
#include "ui/shell/kivora_news.h"
#include "ui/shell/kivora_app.h"
#include "ui/shell/root_view.h"

namespace kivora {

namespace {

// What the application keeps for the life of the process, owned by its view:
// the desktop's motion reader, the state, the hot keys, the entry and the
// root view. Members go in the reverse of their order here, all before the
// widget's own children: the root view first and the entry next (both read
// the state while they go), then the state, disposed on its way out.
class ApplicationView : public QWidget {
 public:
  ApplicationView() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    setObjectName(QStringLiteral("application"));
  }

  void showRoot() {
    if (app) return;
    app.reset(new KivoraApp(*state, this));
    layout()->addWidget(app.get());
    KivoraState* root = state.get();
    app->root()->setNewsCheck([root](QWidget* context) { startNewsCheck(*root, context); });
    setFocusProxy(app.get());
  }

  struct DisposeThenDelete {
    void operator()(KivoraState* s) const {
      s->dispose();
      delete s;
    }
  };

  std::unique_ptr<ReducedMotionReader> motion;
  std::unique_ptr<HotKeyRegistrar> ownHotKeys;
  HotKeyRegistrar* hotKeys = nullptr;
  std::unique_ptr<KivoraState, DisposeThenDelete> state;
  std::unique_ptr<ProgramEntry> entry;
  std::unique_ptr<KivoraApp> app;
};

}  // namespace

QWidget* startApplication(ApplicationEmbedding embedding) {
  if (!embedding.messenger || !embedding.windowManager) return nullptr;
  auto* view = new ApplicationView;
  // The desktop's reduced-motion wish turns motion off as the user's
  // "reduce_motion" does; it is asked first, so that its answer can arrive
  // before the opening plays.
  view->motion = systemReducedMotionReader();
  KMotion::readDesktopSetting(*view->motion);
  const MethodChannel channel(embedding.messenger, QString::fromLatin1(kDesktopChannelName));
  view->state.reset(composeProductionState(channel, embedding.windowManager).release());
  if (!embedding.hotKeys) view->ownHotKeys = systemHotKeys();
  view->hotKeys = embedding.hotKeys ? embedding.hotKeys : view->ownHotKeys.get();
  if (!view->hotKeys->supported()) qDebug().noquote() << "Kivora: system hot keys unsupported on this desktop";

  EntryServices services;
  services.state = view->state.get();
  services.window = embedding.windowManager;
  services.hotKeys = view->hotKeys;
  services.clock = &view->state->clock();
  QPointer<ApplicationView> guard(view);
  services.showRoot = [guard] {
    if (guard) guard->showRoot();
  };
  view->entry.reset(new ProgramEntry(std::move(services), channel, view));
  // The view must be there for the runner's window before the entry runs:
  // the root view is built now, the start-up stages after the first turn.
  view->showRoot();
  // The icon fonts are small and load now; the text fonts are registered on
  // the next turn of the event loop and take over then (Qt tells every
  // widget of the font change), so they never hold the window back.
  KivoraFonts::install();
  detach(view->entry->run(embedding.arguments), "program entry");
  return view;
}

}  // namespace kivora
