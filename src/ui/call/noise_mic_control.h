#pragma once
// The call microphone with its noise suppression at hand, in one row: the
// noise mark inside the button's top-right corner, and beside the button a
// narrow options button that opens the noise menu (the five modes, the current one
// checked). Its tooltip says "noiseSuppression", or "noiseFilterPaused"
// after the filter stopped on an error.
#include <QPointer>
#include <QWidget>
#include <functional>

#include "ui/screen_texts.h"

namespace kivora {

class KIcon;
class NoiseSuppression;
struct CallDeps;

struct NoiseMicDeps {
  ScreenTexts texts;
  QPointer<NoiseSuppression> noise;
  // The noise mark, compact or labelled.
  std::function<QWidget*(bool compact)> indicator;
};
NoiseMicDeps noiseMicDeps(const CallDeps& deps);

// The modes the noise menu offers, in its order.
QStringList noiseModes();
// The text key of a mode's row.
QString noiseModeKey(const QString& mode);

class NoiseMicControl : public QWidget {
  Q_OBJECT
 public:
  // Takes `child` (the microphone button) into itself.
  NoiseMicControl(NoiseMicDeps deps, QWidget* child, QWidget* parent = nullptr);

  QWidget* child() const { return child_; }
  QWidget* indicator() const { return indicator_; }
  KIcon* optionsButton() const { return options_; }
  // Opens the noise menu at the options button; completes when it closes.
  void openMenu();
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void refresh();
  void place();

  NoiseMicDeps deps_;
  QWidget* child_;
  QWidget* indicator_ = nullptr;
  KIcon* options_ = nullptr;
  QString optionsKey_;
};

}  // namespace kivora
