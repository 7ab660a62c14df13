/*
 * Pictures the root view of a signed-in account in each update stage and behind the
 * outdated-client gate, 28 pictures over two widths and two brightnesses. A stand-still updater is
 * planted in the services while the state is built; after initialization, sign-in and building the
 * view, the loop holds it at the wanted stage or reports the client as outdated. Reduced motion is
 * a setting shared by the whole run, so it is saved first and put back last.
 */
#include "update_screens.h"

#include "picture_steps.h"

#include "offline_state.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>
#include <qcoro/qcorotask.h>

#include "services/desktop/desktop_updater_interface.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/kivora_state_context.h"
#include "ui/shell/root_view.h"

namespace kivora {

namespace {

// An updater held in one stage, with the figures of that stage.
class PictureUpdater final : public DesktopUpdater {
 public:
  Json manifest() const override { return manifest_; }
  UpdateStage stage() const override { return stage_; }
  AtualizacaoProgresso medicao() const override { return reading_; }
  QString failure() const override { return failure_; }
  int attempt() const override { return attempt_; }
  // A total of zero or less counts as an unknown size and is reported as no value.
  std::optional<qint64> total() const override {
    return reading_.total() > 0 ? std::optional<qint64>(reading_.total()) : std::nullopt;
  }
  bool busy() const override { return false; }
  // Only the ready stage has an installer path. It is just text for the picture; nothing in this
  // class opens it.
  QString installer() const override {
    return stage_ == UpdateStage::ready ? QStringLiteral("/tmp/Kivora-0.3.89+102.tar.gz") : QString();
  }
  // This and the other actions finish at once without effect, so neither the state nor the view
  // can move the updater off the stage being pictured.
  QCoro::Task<void> start() override { co_return; }
  QCoro::Task<void> check(bool, bool) override { co_return; }
  QCoro::Task<bool> install() override { co_return false; }
  void cancel() override {}
  void dispose() override {}

  // Fills in every figure before notifying, so a listener that reads back on the signal sees one
  // consistent stage. The manifest is the same whatever the stage.
  void hold(UpdateStage stage, AtualizacaoProgresso reading, int attempt, QString failure) {
    stage_ = stage;
    reading_ = reading;
    attempt_ = attempt;
    failure_ = std::move(failure);
    manifest_ =
        Json{{"version", "0.3.89"}, {"build", 102}, {"notas", {{"en", "Faster start-up and steadier voice rooms."}}}};
    emit notified();
  }

 private:
  Json manifest_;
  // The gate scene never calls hold, so there the updater stays at this stage with an empty
  // manifest.
  UpdateStage stage_ = UpdateStage::current;
  AtualizacaoProgresso reading_;
  QString failure_;
  int attempt_ = 1;
};

struct StageScene {
  const char* name;
  UpdateStage stage;
  AtualizacaoProgresso reading;
  int attempt;
  const char* failure;
};

void signInForUpdates(KivoraState& state) {
  const Json session = {{"user", {{"id", "1"}, {"username", "ana"}, {"age_group", "adult"}}}, {"access", "screens"}};
  QCoro::waitFor(state.session().acceptSession(session, false));
}

}  // namespace

void renderUpdateScreens(QApplication& app, const QDir& out) {
  QTemporaryDir dir;
  const bool reduced = KMotion::userReduceMotion();
  // The bar of an unknown fraction stands still in a picture.
  KMotion::setUserReduceMotion(true);
  // The size shared by the stages below: 10'485'760 of 25'167'767 is about 41.7 percent, while
  // verifying and ready have the full amount.
  const qint64 total = 25'167'767;
  // Only downloading is on a second attempt, and only error carries a failure key.
  const QList<StageScene> stages = {
      {"available", UpdateStage::available, {}, 1, ""},
      {"downloading", UpdateStage::downloading, AtualizacaoProgresso(10'485'760, total, 2'621'440), 2, ""},
      {"paused", UpdateStage::paused, AtualizacaoProgresso(10'485'760, total, 0), 1, ""},
      {"verifying", UpdateStage::verifying, AtualizacaoProgresso(total, total, 0), 1, ""},
      {"ready", UpdateStage::ready, AtualizacaoProgresso(total, total, 0), 1, ""},
      {"error", UpdateStage::error, AtualizacaoProgresso(10'485'760, total, 0), 1, "updateFailureHash"},
  };
  struct Width {
    const char* name;
    int width;
    bool phone;
  };
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const char* bname = b == Brightness::dark ? "dark" : "light";
    for (Width w : {Width{"desktop", 1100, false}, Width{"phone", 420, true}}) {
      // One scene per stage, then the gate.
      for (qsizetype i = 0; i <= stages.size(); ++i) {
        // The index one past the last stage stands for the gate, so stages[i] may be read only
        // when this is false.
        const bool gate = i == stages.size();
        FakeClock clock;
        PictureUpdater* updater = nullptr;
        auto state = offlineState(clock, dir.filePath(QStringLiteral("prefs-update.json")), QStringLiteral("en-US"),
                                  QStringLiteral("http://127.0.0.1:9/api/v1"), [&updater](KivoraServices& services) {
                                    auto made = std::make_unique<PictureUpdater>();
                                    // Ownership moves into the services on the next line; this
                                    // plain pointer is kept so the loop can set the stage later,
                                    // and is good only while the state keeps the updater.
                                    updater = made.get();
                                    services.updater = std::move(made);
                                  });
        QCoro::waitFor(state->initialize());
        signInForUpdates(*state);
        const KivoraTheme& theme = kivoraTheme(b, QStringLiteral("en"), w.phone);
        applyKivoraTheme(app, theme, KTextScaler::application());
        QWidget window;
        KivoraStateContext context(*state);
        KivoraContext::provide(&window, &context);
        KivoraTheme::setFor(&window, &theme);
        window.setAutoFillBackground(true);
        window.resize(w.width, gate ? 800 : 420);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* root = new RootView(*state, &window);
        column->addWidget(root, 1);
        window.show();
        if (gate) {
          // Hands the session the error body directly, so the gate appears without any request.
          // The minimum matches the version and build that hold puts in the manifest.
          state->session()._clientOutdated(
              Json{{"code", "client_outdated"}, {"message", ""}, {"minimum", "0.3.89+102"}});
        } else {
          const StageScene& scene = stages[i];
          // Comes after the root view is built, so the updater's signal finds its listeners in
          // place.
          updater->hold(scene.stage, scene.reading, scene.attempt, QString::fromLatin1(scene.failure));
        }
        state->notifyListeners();
        settleFrames(clock);
        const QString name =
            gate ? QStringLiteral("update-gate-%1-%2.png").arg(QLatin1String(w.name), QLatin1String(bname))
                 : QStringLiteral("update-%1-%2-%3.png")
                       .arg(QLatin1String(w.name), QLatin1String(bname), QLatin1String(stages[i].name));
        const QString path = out.filePath(name);
        // A file that cannot be written is reported, and the loop goes on to the next picture.
        if (!window.grab().save(path))
          std::fprintf(stderr, "kivora-screens: cannot write %s\n", qPrintable(path));
        else
          std::printf("%s\n", qPrintable(path));
        state->dispose();
      }
    }
  }
  // Restores the setting found at the start, so pictures drawn later in the same run are not
  // affected.
  KMotion::setUserReduceMotion(reduced);
}

}  // namespace kivora
