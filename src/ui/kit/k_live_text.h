#pragma once
// A text that assistive technology announces when it appears and whenever
// it changes, as a live region does: toasts and failure messages. Its
// accessible role is an alert named by the text.
#include <QLabel>

namespace kivora {

class KLiveText : public QLabel {
  Q_OBJECT
 public:
  explicit KLiveText(const QString& text = {}, QWidget* parent = nullptr);

  // Shows `text`; a new text is announced at once while the label shows.
  void setLiveText(const QString& text);
  // Announces the present text again (the same message repeated).
  void announce();

 protected:
  void showEvent(QShowEvent* e) override;
};

}  // namespace kivora
