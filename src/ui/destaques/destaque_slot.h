#pragma once
// A highlight slot of the server directory: asks the highlights service
// for the highlight of its placement and shows it as a card (label, wide
// picture, title, text, open button). It reports an impression once the
// card has been at least half visible for a whole second while the page is
// shown, the window is in the foreground and nothing covers the page, and
// reports the open and click of its button before it opens the target: a
// server preview, or an https address in the browser.
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/async/clock.h"
#include "model/async/frame_scheduler.h"
#include "model/json.h"
#include "ui/discovery/discovery_deps.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kivora {

class KButton;

class DestaqueSlot : public QWidget {
  Q_OBJECT
 public:
  DestaqueSlot(DiscoveryDeps deps, QString slot, QWidget* parent = nullptr);
  ~DestaqueSlot() override;

  QCoro::Task<void> load();
  // Reports one event of the shown highlight; the decoded answer, or an
  // empty object when nothing was sent or the request failed.
  QCoro::Task<Json> event(QString type);
  QCoro::Task<void> open();
  bool active() const;
  bool halfVisible() const;
  void scheduleMeasure();
  void measure();

  const QString& slotName() const { return slot_; }
  const std::optional<Json>& item() const { return item_; }
  bool impressionSent() const { return impressionSent_; }
  bool impressionPending() const { return impressionTimer_.active(); }
  bool dismissed() const { return dismissed_; }
  bool opening() const { return opening_; }
  KButton* openButton() const { return open_; }
  QWidget* closeButton() const { return close_; }
  QString labelText() const;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void changed();
  void rebuild();
  void dismiss();
  void followScroll();
  QRectF windowRect() const;

  DiscoveryDeps deps_;
  QString slot_;
  std::optional<Json> item_;
  std::optional<QString> userId_;
  std::optional<QString> sessionFamily_;
  QString language_;
  ScopedTimer impressionTimer_;
  bool impressionSent_ = false;
  bool dismissed_ = false;
  bool opening_ = false;
  bool measureScheduled_ = false;
  qint64 generation_ = 0;
  FrameScheduler frames_;
  int measureSlot_ = -1;
  QPointer<QScrollArea> scroll_;

  QVBoxLayout* column_ = nullptr;
  QWidget* card_ = nullptr;
  QLabel* label_ = nullptr;
  QWidget* close_ = nullptr;
  KButton* open_ = nullptr;
};

}  // namespace kivora
