/*
 * Runs the two popups as coroutines: one hands its rows to desktopTextChoice and returns the pick,
 * the other builds a panel with a single label and waits until it closes.
 */
#include "ui/home/home_hero_menu.h"

#include <QLabel>
#include <QPointer>
#include <any>

#include "ui/kit/anchor_rect.h"
#include "ui/layout/desktop_sections.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_menu_panel.h"

namespace kivora {

namespace {
constexpr int kHomeExplanationWidth = 340;
}  // namespace

QCoro::Task<std::optional<QString>> homeChoice(QWidget* context, QList<QPair<QString, QString>> choices) {
  QCoro::Task<std::optional<QString>> shown = desktopTextChoice(context, std::move(choices));
  std::optional<QString> chosen = co_await std::move(shown);
  co_return chosen;
}

QCoro::Task<void> homeExplanation(QWidget* context, QString text) {
  // Without a context there is nothing to anchor to, so no popup opens.
  if (!context) co_return;
  // The text is captured by copy, so the builder does not depend on this parameter.
  KMenuBuilder builder = [text](KMenuHost&) -> QWidget* {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("home-why"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setContentsMargins(12, 10, 12, 10);
    return new KMenuPanel({label}, kHomeExplanationWidth);
  };
  QCoro::Task<std::optional<QString>> shown = showAnchoredMenu<QString>(context, anchorRectOf(context), std::move(builder));
  co_await std::move(shown);
}

}  // namespace kivora
