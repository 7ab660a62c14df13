#pragma once
// The page frame of the account flows (age verification and the like): a
// titled page at most 1100 wide. In the phone layout its buttons grow to
// 48 x 48 so that every target is easy to hit.
#include <QWidget>
#include "ui/design/kivora_theme.h"
#include "ui/design/kivora_tokens.h"

namespace kivora {

class PageFrame;

class AccountFlowFrame : public QWidget {
  Q_OBJECT
 public:
  static constexpr int phoneTarget = kAccountFlowMetrics.phoneTarget;

  AccountFlowFrame(const QString& titleKey, const QList<QWidget*>& children, QWidget* parent = nullptr);
  PageFrame* frame() const { return frame_; }
  // Whether the larger phone targets are in force.
  bool largeTargets() const { return largeTargets_; }

 private:
  PageFrame* frame_;
  bool largeTargets_;
};

// The style rules that give buttons a minimum size of `side` x `side`.
QString minimumTargetStyleSheet(int side, const KComponentMetrics& metrics);

}  // namespace kivora
