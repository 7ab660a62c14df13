#pragma once
// The start-up screen: the product's mark and the text of the start-up stage
// that runs. Before the language tables are loaded a stage key has no text
// yet, so the screen carries its own few texts for that moment.
#include <QWidget>
#include <functional>

#include "ui/screen_texts.h"

class QLabel;

namespace kivora {

struct LearningStartupDeps {
  ScreenTexts texts;
  // The key of the start-up stage that runs, and its changes.
  std::function<QString()> stage;
  Follow followStage;
};

class LearningStartup : public QWidget {
  Q_OBJECT
 public:
  explicit LearningStartup(LearningStartupDeps deps, QWidget* parent = nullptr);

  QString stageText() const;

 private:
  void refresh();

  LearningStartupDeps deps_;
  QLabel* stage_;
};

// The screen's own text of a stage key in a language ("en", "pt", "ja"),
// empty for other keys.
QString ownStageText(const QString& key, const QString& language);

}  // namespace kivora
