#pragma once
// The start-up screen: the product's full lockup, a busy indicator and the
// text of the start-up stage that runs, announced as it changes. Before the
// language tables are loaded a stage key has no text yet, so the screen
// carries its own pair of texts per language for that moment.
#include <QWidget>
#include <functional>

#include "ui/screen_texts.h"


namespace kivora {

class KLiveText;
class KSpinner;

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
  KLiveText* stage_;
  KSpinner* busy_;
};

// The screen's own text of a stage key in a language: the second text of the
// language's pair for "learnLoadingLanguage", the first for any other stage;
// a language without a pair of its own reads the English one.
QString ownStageText(const QString& key, const QString& language);

}  // namespace kivora
