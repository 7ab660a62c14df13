#include "ui/kit/live_watch_button.h"

#include <QEvent>
#include <QVBoxLayout>
#include "model/async/value_signal.h"
#include "ui/design/kivora_context.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_menu_host.h"

namespace kivora {

LiveWatchButton::LiveWatchButton(QString userId, QString username, QWidget* parent)
    : QWidget(parent), userId_(std::move(userId)), username_(std::move(username)) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  follow();
  refresh();
}

QSize LiveWatchButton::sizeHint() const { return button_ ? button_->sizeHint() : QSize(0, 0); }

void LiveWatchButton::follow() {
  AppContext* app = KivoraContext::find(this);
  QObject* notifier = app ? app->liveNotifier() : nullptr;
  if (notifier == followed_) return;
  disconnect(watch_);
  followed_ = notifier;
  if (auto* signal = qobject_cast<ValueSignalBase*>(notifier))
    watch_ = connect(signal, &ValueSignalBase::changed, this, &LiveWatchButton::refresh);
}

void LiveWatchButton::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ParentChange) {
    follow();
    refresh();
  }
  QWidget::changeEvent(e);
}

void LiveWatchButton::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  follow();
  refresh();
}

void LiveWatchButton::refresh() {
  AppContext* app = KivoraContext::find(this);
  const bool live = app && !userId_.isEmpty() && !app->liveRecord(userId_).is_null();
  if (live == (button_ != nullptr)) return;
  if (live) {
    button_ = new KButton(QStringLiteral("liveWatch"), [this] { watch(); }, this);
    layout()->addWidget(button_);
  } else {
    button_->hide();
    button_->deleteLater();
    button_ = nullptr;
  }
  updateGeometry();
}

void LiveWatchButton::watch() {
  QPointer<AppContext> app(KivoraContext::find(this));
  const QString username = username_;
  // The popup goes first: this button goes with it.
  closeEnclosingPopup(this);
  if (app) app->openLive(username);
}

}  // namespace kivora
