/*
 * Builds the brand column, and the compact header that stands in for it. The constructor lays out
 * fixed slots and calls retranslate(), which fills in the texts and puts a new tag in its slot.
 * The mascot depends on the panel's size, so it is made in placeMascot() from resizeEvent(), and
 * mascot() is null until the first resize. Tag and mascot are replaced rather than changed, and
 * each old one is hidden and deleted later.
 */
#include "ui/sign_in/sign_in_brand_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QtMath>
#include "ui/brand/brand.h"
#include "ui/brand/kivora_mascot.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/layout/layout_controls.h"
#include "ui/sign_in/sign_in_text_style.h"

namespace kivora {

SignInBrandPanel::SignInBrandPanel(ScreenTexts texts, QWidget* parent) : QWidget(parent), texts_(std::move(texts)) {
  const SignInMetrics& m = kSignInMetrics;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(m.panelMargin, m.panelMargin, m.panelMargin / 2, m.panelMargin);
  auto* inner = new QWidget;
  column_ = new QVBoxLayout(inner);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(m.panelSpacing);
  surface_ = new KBrandSurface(inner, m.surfacePadding, m.surfaceRadius, this);
  outer->addWidget(surface_);

  column_->addWidget(new Brand(m.brandSize, false, inner), 0, Qt::AlignLeft);
  column_->addStretch(1);
  mascotSlot_ = new QWidget(inner);
  auto* mascotRow = new QHBoxLayout(mascotSlot_);
  mascotRow->setContentsMargins(0, 0, 0, 0);
  column_->addWidget(mascotSlot_);
  slogan_ = new QLabel(inner);
  slogan_->setWordWrap(true);
  slogan_->setAlignment(Qt::AlignCenter);
  column_->addWidget(slogan_);
  hint_ = new QLabel(inner);
  hint_->setWordWrap(true);
  hint_->setAlignment(Qt::AlignCenter);
  column_->addWidget(hint_);
  column_->addStretch(1);
  tagSlot_ = new QWidget(inner);
  auto* tagRow = new QHBoxLayout(tagSlot_);
  tagRow->setContentsMargins(0, 0, 0, 0);
  // Two stretches with nothing between them yet: retranslate() inserts the first tag at index 1,
  // which centres it.
  tagRow->addStretch(1);
  tagRow->addStretch(1);
  column_->addWidget(tagSlot_);
  retranslate();
}

// Runs at the end of the constructor, so the slot and its layout must exist by then, and again on
// each language change.
void SignInBrandPanel::retranslate() {
  slogan_->setText(texts_.t(QStringLiteral("slogan")));
  styleSignInLabel(slogan_, &KTypography::headlineMedium, &KColorScheme::onSurface);
  hint_->setText(texts_.t(QStringLiteral("loginHint")));
  styleSignInLabel(hint_, &KTypography::bodyLarge, &KColorScheme::onSurfaceVariant);
  // The tag shows its text as given: make it anew in the current language.
  auto* tag = new Tag(texts_.t(QStringLiteral("byPellam")), std::nullopt, tagSlot_);
  tag->setObjectName(QStringLiteral("brand-tag"));
  if (tag_) {
    // replaceWidget() keeps the tag's place between the stretches and hands back the old layout
    // item, which the caller must delete; the old widget itself is left to deleteLater().
    delete tagSlot_->layout()->replaceWidget(tag_, tag);
    tag_->hide();
    tag_->deleteLater();
  } else {
    static_cast<QHBoxLayout*>(tagSlot_->layout())->insertWidget(1, tag);
  }
  tag_ = tag;
}

void SignInBrandPanel::resizeEvent(QResizeEvent* e) {
  placeMascot(e->size());
  QWidget::resizeEvent(e);
}

// Takes the smaller of the height's share and the width's limit, but at least mascotMinSize. For a
// panel of 500 by 800 the height gives (800 - 48) * 0.47 = 353; a figure as wide as its size would
// get (500 - 48 - 72) / 1.5 = 253 from the width, so 253 wins.
void SignInBrandPanel::placeMascot(QSize area) {
  // The figure's width for its height, and the room its wings take beside it.
  static const double widthPerSize = [] {
    KivoraMascot probe(100, QStringLiteral("happy"), false);
    return probe.sizeHint().width() / 100.0;
  }();
  const SignInMetrics& m = kSignInMetrics;
  const double byHeight = (area.height() - 2 * m.panelMargin) * mascotShare;
  // Never wider than the panel: the surface's padding and margins come off.
  const double byWidth = (area.width() - 2 * m.panelMargin - 2 * m.surfacePadding) / (widthPerSize * m.wingRoom);
  const int size = qMax(qRound(m.mascotMinSize), qRound(qMin(byHeight, byWidth)));
  // A mascot is made for one size; a new one only when the size moved
  // enough to be seen.
  if (mascot_ && qAbs(size - mascotFor_) < m.mascotResizeStep) return;
  // Remembers the size last built, not the last one asked for, so a slow drag still adds up to a
  // step: from 253, 260 keeps the mascot and 261 replaces it.
  mascotFor_ = size;
  if (mascot_) {
    mascot_->hide();
    mascot_->deleteLater();
  }
  mascot_ = new KivoraMascot(size, QStringLiteral("happy"), true, mascotSlot_);
  mascot_->setObjectName(QStringLiteral("brand-mascot"));
  mascot_->setMinimumWidth(qCeil(mascot_->sizeHint().width() * m.wingRoom));
  // The row still holds the earlier stretches; deleting layout items does not delete the widgets
  // they stand for.
  auto* row = static_cast<QHBoxLayout*>(mascotSlot_->layout());
  while (QLayoutItem* item = row->takeAt(0)) delete item;
  row->addStretch(1);
  row->addWidget(mascot_);
  row->addStretch(1);
  mascot_->show();
}

// The content starts without a parent and goes to the surface. With a null parent the caller must
// take ownership of the returned header.
QWidget* signInCompactHeader(QWidget* parent) {
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  const SignInMetrics& m = kSignInMetrics;
  row->addWidget(new Brand(m.compactBrandSize, false, content), 0, Qt::AlignVCenter);
  row->addStretch(1);
  auto* mascot = new KivoraMascot(m.compactMascotSize, QStringLiteral("happy"), true, content);
  mascot->setObjectName(QStringLiteral("compact-mascot"));
  mascot->setMinimumWidth(qCeil(mascot->sizeHint().width() * m.wingRoom));
  row->addWidget(mascot, 0, Qt::AlignVCenter);
  auto* header = new KBrandSurface(content, m.compactPadding, m.compactRadius, parent);
  header->setObjectName(QStringLiteral("compact-brand"));
  return header;
}

}  // namespace kivora
