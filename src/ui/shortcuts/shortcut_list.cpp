/*
 * Holds a fixed table of key combinations, lays it out as a two-column grid and shows that grid in
 * a dialog. The table is plain data: each row pairs a text key with the combination as it is
 * displayed, and nothing here binds a key. The dialog's builder puts the grid in a scroll area on
 * a card, and the coroutine ends once the dialog's task has finished.
 */
#include "ui/shortcuts/shortcut_list.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <any>

#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_button.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/shortcuts/shortcuts_metrics.h"

namespace kivora {

const QList<ShortcutRow>& shortcutRows() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const QList<ShortcutRow> rows = {
      {QStringLiteral("quickSwitch"), QStringLiteral("Ctrl + K")},
      {QStringLiteral("mute"), QStringLiteral("Ctrl + Shift + M")},
      {QStringLiteral("deafen"), QStringLiteral("Ctrl + Shift + D")},
      {QStringLiteral("previousChannel"), QStringLiteral("Alt + \u2191")},
      {QStringLiteral("nextChannel"), QStringLiteral("Alt + \u2193")},
      {QStringLiteral("markRead"), QStringLiteral("Esc")},
      {QStringLiteral("shortcuts"), QStringLiteral("Ctrl + /")},
  };
  return rows;
}

ShortcutList::ShortcutList(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("shortcutList"));
  const KivoraContext ctx(this);
  const KivoraTheme& theme = ctx.theme();
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setVerticalSpacing(kShortcutsMetrics.rowSpacing);
  int line = 0;
  for (const ShortcutRow& row : shortcutRows()) {
    // Without an app behind the context there is nothing to translate with, so the raw text key is
    // shown, for example "mute".
    auto* title = new QLabel(ctx.hasApp() ? ctx.t(row.textKey) : row.textKey, this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(theme.text.bodyMedium.font());
    auto* keys = new QLabel(row.keys, this);
    keys->setTextFormat(Qt::PlainText);
    keys->setFont(theme.text.labelLarge.font());
    setThemedTextColor(keys, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
    grid->addWidget(title, line, 0);
    grid->addWidget(keys, line, 1, Qt::AlignRight);
    ++line;
  }
}

QCoro::Task<void> showShortcutList(QWidget* context) {
  if (!context) co_return;
  // Read before the dialog exists and captured by value, so the builder does not depend on the
  // context widget.
  const QString title = KivoraContext(context).t(QStringLiteral("shortcuts"));
  KDialogBuilder builder = [title](KDialogHost& d) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFixedWidth(kShortcutsMetrics.dialogWidth);
    auto* list = new ShortcutList(scroll);
    scroll->setWidget(list);
    // The list's full height is asked for, so scrolling matters only where the dialog gets less
    // room than that.
    scroll->setMinimumHeight(list->sizeHint().height());
    auto* close = new KButton(QStringLiteral("close"), [&d] { d.close(std::nullopt); });
    return kDialogCard(d, title, false, scroll, {close});
  };
  // The task stays in a local of this coroutine, which lives until the await below is over.
  QCoro::Task<std::optional<std::any>> shown = showKivoraDialog(std::move(builder), context);
  co_await std::move(shown);
}

}  // namespace kivora
