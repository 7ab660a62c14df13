/*
 * Builds the window's widget tree and keeps theme, opening and locale in step with the state. The
 * constructor provides the context and the theme before it creates any child view, then stacks the
 * reminder, the login approval and the root view inside the opening. From then on each
 * notification of the state runs refresh, which ends in applyLocale.
 */
#include "ui/shell/kivora_app.h"

#include <QApplication>
#include <QVBoxLayout>

#include "data/i18n_central.h"
#include "state/kivora_state.h"
#include "ui/brand/kivora_opening.h"
#include "ui/brand/vinheta_da_casa.h"
#include "ui/design/kivora_context.h"
#include "ui/design/theme_controller.h"
#include "ui/kit/context_region.h"
#include "ui/kivora_state_context.h"
#include "ui/shell/app_locales.h"
#include "ui/shell/root_branch.h"
#include "ui/shell/root_view.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

KivoraApp::KivoraApp(KivoraState& state, QWidget* parent)
    : QWidget(parent), state_(state), context_(new KivoraStateContext(state, this)) {
  setObjectName(QStringLiteral("kivoraApp"));
  setWindowTitle(QString::fromUtf8(kTitle));
  // Provided ahead of the child views so that they can look the context up while they are being
  // constructed.
  KivoraContext::provide(this, context_);
  KivoraContext::provideApplication(context_);
  // Every press of the window passes the context-menu router first.
  ContextRegion::install();
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    theme_ = new ThemeController(*app, *context_, this);
    theme_->refresh();
  }

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* frame = new QWidget;
  auto* frameColumn = new QVBoxLayout(frame);
  frameColumn->setContentsMargins(0, 0, 0, 0);
  frameColumn->setSpacing(0);
  frameColumn->addWidget(new BreakReminder(breakReminderDeps(state_), frame));
  frameColumn->addWidget(new BrowserLoginApproval(browserLoginApprovalDeps(state_), frame));
  root_ = new RootView(state_, frame);
  // Only the root view has a stretch factor, so it takes the height the two views above it leave.
  frameColumn->addWidget(root_, 1);
  opening_ = new KivoraOpening(!showsCompactCall(state_), frame, this);
  column->addWidget(opening_);
  connect(&state_, &KivoraState::notified, this, &KivoraApp::refresh);
  applyLocale();
}

void KivoraApp::refresh() {
  if (theme_) {
    // The enclosing window is looked up each time, since this widget can be placed in another one
    // after construction.
    theme_->setWindow(window());
    theme_->refresh();
  }
  // A compact call stops the opening; nothing here starts it again when the call ends.
  if (showsCompactCall(state_)) opening_->setPlaying(false);
  applyLocale();
}

void KivoraApp::applyLocale() {
  QStringList choosable;
  if (state_.i18n())
    for (const I18nCentral::Disponivel& d : state_.i18n()->disponiveis()) choosable.push_back(d.codigo);
  const auto [language, script] = state_.locale();
  // Language "zh" with script "Hant" gives "zh_Hant", and an empty script leaves just "zh".
  const QString tag = script.isEmpty() ? language : language + QLatin1Char('_') + script;
  const QLocale wanted = resolveLocale(QLocale(tag), supportedLocales(choosable));
  // QLocale() is the default set by the last change, so an unchanged language stops here and
  // notifications do not send locale change events through the widget tree.
  if (wanted == QLocale()) return;
  QLocale::setDefault(wanted);
  setLocale(wanted);
}

}  // namespace kivora
