#pragma once
// The painted presence mark: a disc for online, a crescent for idle, a disc
// with a bar for do-not-disturb and a ring for everything else, optionally
// over a disc of the surface it sits on.
#include <QColor>
#include <QPointer>
#include <QWidget>
#include <optional>
#include "ui/design/kivora_theme.h"

class QPainter;

namespace kivora {

class AppContext;

// The colour of a presence status in the context's theme.
QColor presenceColor(const QWidget* context, const QString& status);
// The green that marks someone speaking.
QColor speakingGreen(const QWidget* context);
// Paints the mark of `status` into the square of `area`'s shorter side.
void paintPresenceSymbol(QPainter& p, const QRectF& area, const QString& status, const QColor& color,
                         const std::optional<QColor>& ringColor);

class PresenceSymbol : public QWidget {
  Q_OBJECT
 public:
  PresenceSymbol(QString status, double size, std::optional<QColor> ringColor = std::nullopt,
                 QWidget* parent = nullptr);

  const QString& status() const { return status_; }
  void setStatus(QString status);
  void setRingColor(std::optional<QColor> ring);
  // A ring colour of the theme in force, read at each paint.
  void setRingRole(KColorRole role);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* e) override;

 private slots:
  void languageMaybeChanged();

 private:
  void relabel();

  QPointer<AppContext> followed_;

  QString status_;
  double size_;
  std::optional<QColor> ring_;
  KColorRole ringRole_;
};

}  // namespace kivora
