/*
 * Waits for the call emoji font, then opens a titled call sheet. Its body is the soundboard the
 * neighbours supply, or a short text when they supply none.
 */
#include "ui/call/soundboard_opener.h"

#include <QLabel>

#include "ui/call/call_fonts.h"
#include "ui/call/call_sheet.h"
#include "ui/kit/kivora_dialog.h"

namespace kivora {

QWidget* soundboardPlaceholder(const ScreenTexts& texts) {
  const QString key = QStringLiteral("soundboardEmpty");
  // Made without a parent, so the caller has to place it in a widget that will own it.
  auto* label = new QLabel(texts.t ? texts.t(key) : key);
  label->setObjectName(QStringLiteral("soundboard-empty"));
  // Keeps markup characters in the translated text from being read as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

QCoro::Task<void> showSoundboard(QPointer<QWidget> context, CallNeighbours neighbours, ScreenTexts texts) {
  // A font that does not load reaches the caller, and no sheet opens.
  QCoro::Task<void> loading = loadCallEmojiFont();
  co_await std::move(loading);
  if (!context) co_return;
  const QString titleKey = QStringLiteral("soundboard");
  const QString title = texts.t ? texts.t(titleKey) : titleKey;
  CallSheetBuilder builder = [neighbours, texts, title](KDialogHost& host) -> CallSheet* {
    // An unset function and one that returns null both lead to the placeholder.
    QWidget* body = neighbours.soundboardSheet ? neighbours.soundboardSheet(host) : nullptr;
    if (!body) body = soundboardPlaceholder(texts);
    QPointer<KDialogHost> guard(&host);
    CallSheet::Spec spec;
    spec.title = title;
    spec.content = body;
    spec.showClose = true;
    spec.heightFactor = 0.6;
    auto* sheet = new CallSheet(std::move(spec), [guard] {
      // The guarded pointer turns a close request into a no-op once the host is gone.
      if (guard) guard->close(std::nullopt);
    });
    sheet->setObjectName(QStringLiteral("soundboard-sheet"));
    return sheet;
  };
  QCoro::Task<std::optional<std::any>> shown = showCallSheet(context, std::move(builder));
  co_await std::move(shown);
}

}  // namespace kivora
