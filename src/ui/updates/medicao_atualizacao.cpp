/*
 * Shows an update's figures as a wrapping row of labels, one for each text that the screen rules
 * produce from a reading.
 */
#include "ui/updates/medicao_atualizacao.h"

#include <QLabel>

#include "ui/design/themed_sheet.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/updates/update_metrics.h"
#include "ui/updates/update_screen_rules.h"

namespace kivora {

MedicaoAtualizacao::MedicaoAtualizacao(KColorRole text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
  setObjectName(QStringLiteral("medicaoAtualizacao"));
  new KWrapLayout(kUpdateMetrics.rowSpacing, kUpdateMetrics.panelSpacing / 2, this);
}

// Keeps the labels in step with the texts and reuses those already there. Going from four texts to
// two deletes the last two labels, which Qt also takes out of the layout, and rewrites the first
// two.
void MedicaoAtualizacao::setReading(const AtualizacaoProgresso& reading, const QString& remainingLabel) {
  const QStringList next = medicaoTexts(reading, remainingLabel);
  while (labels_.size() > next.size()) delete labels_.takeLast();
  while (labels_.size() < next.size()) {
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setFont(KivoraTheme::of(this).text.bodySmall.font());
    setThemedTextColor(label, text_);
    layout()->addWidget(label);
    labels_.append(label);
  }
  for (qsizetype i = 0; i < next.size(); ++i) labels_[i]->setText(next[i]);
}

QStringList MedicaoAtualizacao::texts() const {
  QStringList out;
  for (const QLabel* label : labels_) out << label->text();
  return out;
}

}  // namespace kivora
