#include "ui/learning/learning_startup.h"

#include <QHash>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/brand/brand.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/learning/learning_metrics.h"

namespace kivora {

QString ownStageText(const QString& key, const QString& language) {
  static const QHash<QString, QHash<QString, QString>> table = {
      {QStringLiteral("en"),
       {{QStringLiteral("learnLoadingPreferences"), QStringLiteral("Loading your preferences…")},
        {QStringLiteral("learnLoadingLanguage"), QStringLiteral("Loading languages…")}}},
      {QStringLiteral("pt"),
       {{QStringLiteral("learnLoadingPreferences"), QStringLiteral("Carregando suas preferências…")},
        {QStringLiteral("learnLoadingLanguage"), QStringLiteral("Carregando idiomas…")}}},
      {QStringLiteral("ja"),
       {{QStringLiteral("learnLoadingPreferences"), QStringLiteral("設定を読み込んでいます…")},
        {QStringLiteral("learnLoadingLanguage"), QStringLiteral("言語を読み込んでいます…")}}},
  };
  const auto own = table.constFind(language);
  const auto& texts = own != table.cend() ? *own : table[QStringLiteral("en")];
  return texts.value(key);
}

LearningStartup::LearningStartup(LearningStartupDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("learningStartup"));
  const KivoraTheme& theme = KivoraTheme::of(this);
  auto* column = new QVBoxLayout(this);
  column->addStretch(1);
  auto* mark = new Brand(kLearningMetrics.startupMarkSize, true, this);
  column->addWidget(mark, 0, Qt::AlignHCenter);
  column->addSpacing(kLearningMetrics.startupStageGap);
  stage_ = new QLabel(this);
  stage_->setObjectName(QStringLiteral("startupStage"));
  stage_->setTextFormat(Qt::PlainText);
  stage_->setAlignment(Qt::AlignHCenter);
  stage_->setFont(theme.text.bodyLarge.font());
  setThemedTextColor(stage_, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  column->addWidget(stage_);
  column->addStretch(1);
  deps_.followStage(this, [this] { refresh(); });
  deps_.texts.follow(this, [this] { refresh(); });
  refresh();
}

QString LearningStartup::stageText() const { return stage_->text(); }

void LearningStartup::refresh() {
  const QString key = deps_.stage();
  QString text = deps_.texts.t(key);
  if (text == key) {
    const QString own = ownStageText(key, deps_.texts.language().section(QLatin1Char('-'), 0, 0));
    if (!own.isEmpty()) text = own;
  }
  stage_->setText(text);
}

}  // namespace kivora
