#pragma once
// The noise-suppression mark of the microphone controls. The capture and
// noise screens own the full indicator; until they land this one reads the
// suppression's own options: on unless its mode is "off" (or the neural
// filter runs instead), paused never, since nothing reports a failed filter
// yet.
#include <QPointer>
#include <QWidget>

#include "ui/screen_texts.h"

namespace kivora {

class NoiseSuppression;

struct NoiseStatus {
  bool enabled = false;
  // Suppression stopped after an error.
  bool paused = false;
};
NoiseStatus noiseStatusOf(const NoiseSuppression* noise);

// Nothing while suppression is neither on nor paused; else a 13 px mark
// with a tooltip, and unless compact the label beside it.
class NoiseIndicator : public QWidget {
  Q_OBJECT
 public:
  NoiseIndicator(ScreenTexts texts, QPointer<NoiseSuppression> noise, bool compact, QWidget* parent = nullptr);
  NoiseStatus status() const { return status_; }
  bool compact() const { return compact_; }
  QString label() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void refresh();

  ScreenTexts texts_;
  QPointer<NoiseSuppression> noise_;
  bool compact_;
  NoiseStatus status_;
};

}  // namespace kivora
