/*
 * Builds a page whose title, wrapped notice and sign-out button sit between two equal stretches,
 * which keep them centred vertically. The texts are read from deps once, during construction,
 * while the label colours are given as functions of the theme. The sign-out action moves into the
 * button's closure.
 */
#include "ui/safety/restricted_account_view.h"

#include <QLabel>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_button.h"
#include "ui/kit/perform.h"
#include "ui/safety/safety_metrics.h"

namespace kivora {

RestrictedAccountView::RestrictedAccountView(RestrictedAccountDeps deps, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("restrictedAccountPage"));
  const KivoraTheme& theme = KivoraTheme::of(this);
  auto* column = new QVBoxLayout(this);
  column->addStretch(1);
  auto* title = new QLabel(deps.texts.t(QStringLiteral("accountRestricted")), this);
  // Plain text stops QLabel from guessing at rich text and reading angle brackets in a translation
  // as markup.
  title->setTextFormat(Qt::PlainText);
  title->setAlignment(Qt::AlignHCenter);
  title->setFont(theme.text.headlineSmall.font());
  setThemedTextColor(title, [](const KivoraTheme& t) { return t.colors.onSurface; });
  column->addWidget(title);
  notice_ = new QLabel(deps.texts.t(QStringLiteral("restrictionHint")), this);
  notice_->setTextFormat(Qt::PlainText);
  notice_->setWordWrap(true);
  notice_->setAlignment(Qt::AlignHCenter);
  setThemedTextColor(notice_, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  column->addWidget(notice_);
  column->addSpacing(kSafetyMetrics.restrictedActionGap);
  auto* signOut = new KButton(
      QStringLiteral("logout"),
      [this, leave = std::move(deps.logout)] {
        // An empty action makes the click do nothing. detach lets the handler return without
        // waiting for the sign-out to finish.
        if (leave) detach(perform(this, leave), "logout");
      },
      KButton::Options{std::nullopt, true}, this);
  column->addWidget(signOut, 0, Qt::AlignHCenter);
  column->addStretch(1);
}

QString RestrictedAccountView::noticeText() const { return notice_->text(); }

}  // namespace kivora
