#pragma once
// The frame of the account-entry pages: on a wide window the brand panel
// beside the form, on a narrow one a compact brand header above it. The form
// stays centred and at most 490 pixels wide in its own vertical scroll.
#include <QWidget>
#include "ui/sign_in/sign_in_metrics.h"

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace kivora {

class KAuthLayout : public QWidget {
  Q_OBJECT
 public:
  static constexpr int wideFrom = kSignInMetrics.wideFrom;
  static constexpr int formMaxWidth = kSignInMetrics.formMaxWidth;
  static constexpr int brandParts = kSignInMetrics.brandParts;
  static constexpr int formParts = kSignInMetrics.formParts;

  // Takes ownership of the three parts.
  KAuthLayout(QWidget* brand, QWidget* compact, QWidget* form, QWidget* parent = nullptr);

  bool wide() const { return wide_; }
  QWidget* brand() const { return brand_; }
  QWidget* compact() const { return compact_; }
  QWidget* form() const { return form_; }
  QScrollArea* formScroll() const { return formScroll_; }
  QScrollArea* brandScroll() const { return brandScroll_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void arrange(int width);

  QWidget* brand_;
  QWidget* compact_;
  QWidget* form_;
  QScrollArea* brandScroll_;
  QScrollArea* formScroll_;
  QVBoxLayout* formColumn_;
  QWidget* compactGap_;
  bool wide_ = false;
  bool arranged_ = false;
};

}  // namespace kivora
