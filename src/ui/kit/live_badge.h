#pragma once
// The lime "live" pill, and the viewer-count text of a live broadcast.
#include <QWidget>
#include "model/json.h"

namespace kivora {

class LiveBadge : public QWidget {
  Q_OBJECT
 public:
  explicit LiveBadge(QWidget* parent = nullptr);
  QString text() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* e) override;

 private:
  QFont font() const;
};

// "{n} viewers" in the user's language, the singular text for exactly one.
QString liveViewerLabel(const QWidget* context, const Json& value);

}  // namespace kivora
