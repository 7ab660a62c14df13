/*
 * Shows the running start-up stage as one line of text under the brand mark and a spinner.
 * refresh() asks for the stage key, looks its text up in the language tables and falls back to
 * ownStageText while they have none. It runs at construction, on a stage change and on a change of
 * the texts, so a built-in text gives way to the table's own.
 */
#include "ui/learning/learning_startup.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/brand/brand.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_live_text.h"
#include "ui/layout/k_spinner.h"
#include "ui/learning/learning_metrics.h"

namespace kivora {

QString ownStageText(const QString& key, const QString& language) {
  // The built-in pairs: the first entry names every stage but the language's.
  struct Pair {
    const char* language;
    const char* first;
    const char* second;
  };
  static constexpr Pair pairs[] = {
      {"en", "Reading this device’s preferences…", "Preparing language and text…"},
      {"pt", "Lendo as preferências deste aparelho…", "Preparando idioma e textos…"},
      {"ja", "この端末の設定を読み込み中…", "言語とテキストを準備中…"},
  };
  const Pair* chosen = &pairs[0];
  // The match is exact, so the caller has to pass the bare language: "pt" finds its pair, "pt-BR"
  // would stay on the default.
  for (const Pair& pair : pairs)
    if (language == QLatin1String(pair.language)) chosen = &pair;
  // The pair texts hold characters outside Latin-1 and must be read as UTF-8.
  return QString::fromUtf8(key == QLatin1String("learnLoadingLanguage") ? chosen->second : chosen->first);
}

LearningStartup::LearningStartup(LearningStartupDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("learningStartup"));
  const KivoraTheme& theme = KivoraTheme::of(this);
  auto* column = new QVBoxLayout(this);
  const int inset = kLearningMetrics.startupInset;
  column->setContentsMargins(inset, inset, inset, inset);
  column->addStretch(1);
  auto* mark = new Brand(kLearningMetrics.startupMarkSize, false, this);
  mark->setObjectName(QStringLiteral("startupBrand"));
  column->addWidget(mark, 0, Qt::AlignHCenter);
  column->addSpacing(kLearningMetrics.startupMarkGap);
  busy_ = new KSpinner(this);
  busy_->setObjectName(QStringLiteral("startupBusy"));
  busy_->setFixedSize(kLearningMetrics.startupBusySize, kLearningMetrics.startupBusySize);
  column->addWidget(busy_, 0, Qt::AlignHCenter);
  column->addSpacing(kLearningMetrics.startupStageGap);
  stage_ = new KLiveText(QString(), this);
  stage_->setObjectName(QStringLiteral("startupStage"));
  stage_->setTextFormat(Qt::PlainText);
  stage_->setAlignment(Qt::AlignHCenter);
  stage_->setFont(theme.text.bodyLarge.font());
  setThemedTextColor(stage_, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  column->addWidget(stage_);
  column->addStretch(1);
  // Both followers and the first refresh() come after stage_ is made, because refresh() reads and
  // writes it.
  deps_.followStage(this, [this] { refresh(); });
  deps_.texts.follow(this, [this] { refresh(); });
  refresh();
}

QString LearningStartup::stageText() const { return stage_->text(); }

void LearningStartup::refresh() {
  const QString key = deps_.stage();
  QString text = deps_.texts.t(key);
  // A lookup that returns the key itself means there is no text for it. The section call cuts the
  // language at the first hyphen, so "pt-BR" becomes "pt".
  if (text == key) text = ownStageText(key, deps_.texts.language().section(QLatin1Char('-'), 0, 0));
  // A refresh that leads to the same text is dropped, so it is not announced a second time.
  if (text != stage_->text()) stage_->setLiveText(text);
}

}  // namespace kivora
