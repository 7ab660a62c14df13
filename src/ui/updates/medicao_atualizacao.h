#pragma once
// The figures beside an update's bar, each its own text in a row that
// wraps: the percentage, the sizes, the rate and the time left.
#include <QList>
#include <QWidget>

#include "services/desktop/update_progress.h"
#include "ui/design/kivora_theme.h"

class QLabel;

namespace kivora {

class MedicaoAtualizacao : public QWidget {
  Q_OBJECT
 public:
  MedicaoAtualizacao(KColorRole text, QWidget* parent = nullptr);

  void setReading(const AtualizacaoProgresso& reading, const QString& remainingLabel);
  QStringList texts() const;

 private:
  KColorRole text_;
  QList<QLabel*> labels_;
};

}  // namespace kivora
