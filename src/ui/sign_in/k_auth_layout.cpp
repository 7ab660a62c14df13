#include "ui/sign_in/k_auth_layout.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kivora {

namespace {

QScrollArea* bareScroll(QWidget* parent) {
  auto* s = new QScrollArea(parent);
  s->setFrameShape(QFrame::NoFrame);
  s->setWidgetResizable(true);
  s->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The page's own background shows through.
  s->setAutoFillBackground(false);
  s->viewport()->setAutoFillBackground(false);
  return s;
}

QWidget* bareContent(QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setAutoFillBackground(false);
  w->setAttribute(Qt::WA_TranslucentBackground);
  return w;
}

}  // namespace

KAuthLayout::KAuthLayout(QWidget* brand, QWidget* compact, QWidget* form, QWidget* parent)
    : QWidget(parent), brand_(brand), compact_(compact), form_(form) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  brandScroll_ = bareScroll(this);
  // The panel fills at least the available height: the scroll's content is
  // the viewport's size until the panel needs more.
  brandScroll_->setWidget(brand_);
  row->addWidget(brandScroll_, brandParts);

  formScroll_ = bareScroll(this);
  auto* content = bareContent(formScroll_);
  formColumn_ = new QVBoxLayout(content);
  formColumn_->setSpacing(0);
  formColumn_->addWidget(compact_);
  compactGap_ = new QWidget(content);
  compactGap_->setFixedHeight(kSignInMetrics.compactGap);
  formColumn_->addWidget(compactGap_);
  // Centred vertically while it fits, scrolled once it does not.
  formColumn_->addStretch(1);
  auto* centre = new QHBoxLayout;
  centre->addStretch(1);
  form_->setMaximumWidth(formMaxWidth);
  form_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  centre->addWidget(form_, 100);
  centre->addStretch(1);
  formColumn_->addLayout(centre);
  formColumn_->addStretch(1);
  formScroll_->setWidget(content);
  row->addWidget(formScroll_, formParts);
  arrange(width());
}

void KAuthLayout::resizeEvent(QResizeEvent* e) {
  arrange(e->size().width());
  QWidget::resizeEvent(e);
}

void KAuthLayout::showEvent(QShowEvent* e) {
  arrange(width());
  QWidget::showEvent(e);
}

void KAuthLayout::arrange(int width) {
  const bool wide = width >= wideFrom;
  const SignInMetrics& m = kSignInMetrics;
  const int side = width >= m.roomyFrom ? m.formSide : m.narrowFormSide;
  if (arranged_ && wide == wide_ && formColumn_->contentsMargins().left() == side) return;
  arranged_ = true;
  wide_ = wide;
  brandScroll_->setVisible(wide);
  compact_->setVisible(!wide);
  compactGap_->setVisible(!wide);
  formColumn_->setContentsMargins(side, m.formMarginV, side, m.formMarginV);
  // Wide: the form sits in the middle of its side. Narrow: it follows the
  // compact header, with the room left over below it.
  formColumn_->setStretch(2, wide ? 1 : 0);
}

}  // namespace kivora
