/*
 * Holds a watch button only while the person is live. As in the avatar mark, the follower drives
 * refresh(), and the pointer to the button doubles as the live flag. Without a button the size
 * hint is 0 by 0.
 */
#include "ui/kit/live_watch_button.h"

#include <QPointer>
#include <QVBoxLayout>
#include "ui/design/kivora_context.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/live_follower.h"

namespace kivora {

LiveWatchButton::LiveWatchButton(QString userId, QString username, QWidget* parent)
    : QWidget(parent), userId_(std::move(userId)), username_(std::move(username)) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  follower_ = new LiveFollower(this, userId_, [this] { refresh(); });
  refresh();
}

QSize LiveWatchButton::sizeHint() const { return button_ ? button_->sizeHint() : QSize(0, 0); }

void LiveWatchButton::refresh() {
  const bool live = follower_->live();
  if (live == (button_ != nullptr)) return;
  if (live) {
    button_ = new KButton(
        QStringLiteral("liveWatch"), [this] { watch(); }, this);
    layout()->addWidget(button_);
  } else {
    button_->hide();
    button_->deleteLater();
    button_ = nullptr;
  }
  // The hint has just switched between nothing and the button's size, so the parent layout must
  // ask again.
  updateGeometry();
}

void LiveWatchButton::watch() {
  // Closing the popup can destroy this widget, so what is needed afterwards is copied into locals
  // first; the QPointer turns null if the app goes too.
  QPointer<AppContext> app(KivoraContext::find(this));
  const QString username = username_;
  // The popup goes first: this button goes with it.
  closeEnclosingPopup(this);
  if (app) app->openLive(username);
}

}  // namespace kivora
