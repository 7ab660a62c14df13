#pragma once
// The application-wide notices under the title bar: the social invitation
// and live co-host banners (screens of their own, in the shell's slots), the
// session setup that did not finish, with its retry, and the way back to a
// running call. And the amber banner the
// conversation view announces pending decisions with.
#include "ui/kit/pending_decision_banner.h"
#include <QPointer>
#include <QWidget>
#include <functional>

#include "ui/kit/k_button.h"

class QBoxLayout;
class QLabel;

namespace kivora {

class KButton;
class KivoraState;

class ShellNotices : public QWidget {
  Q_OBJECT
 public:
  explicit ShellNotices(KivoraState& state, QWidget* parent = nullptr);

  // The session-setup banner and its parts; null while it is not shown.
  QWidget* sessionSetupBanner() const { return setup_; }
  QLabel* sessionSetupMessage() const { return message_; }
  KButton* retryButton() const { return retry_; }
  KButton* callReturnButton() const { return callReturn_; }
  // The banners of the slots, in their order; empty for a slot without its
  // screen.
  QList<QWidget*> slotViews() const {
    QList<QWidget*> out;
    for (const QPointer<QWidget>& v : slots_)
      if (v) out << v.data();
    return out;
  }

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  bool slotShown() const;

  KivoraState& state_;
  QBoxLayout* column_;
  QPointer<QWidget> setup_;
  QPointer<QLabel> message_;
  QPointer<KButton> retry_;
  QPointer<KButton> callReturn_;
  QList<QPointer<QWidget>> slots_;
  bool ownShown_ = false;
  // What the notices were built from.
  QString builtFrom_;
};

}  // namespace kivora
