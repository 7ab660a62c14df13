#pragma once
// The application's release notes: its source (the built-in history and
// the product site's "/novidades.json"), the theme it hands the module, the
// post-update check the root view starts once per run, and the news page.
#include <QUrl>

#include "modules/novidades/fonte.h"
#include "modules/novidades/imagem_novidade.h"
#include "modules/novidades/rotulos.h"

class QWidget;

namespace kivora {

class Clock;
class KivoraState;

// The product site's origin and "/novidades.json", without query.
QUrl kivoraNewsUrl();
// The history asset, the site's document under a 4 s limit (bodies past
// 4 MiB are refused and fall back as a failed fetch).
novidades::FonteNovidades kivoraNewsSource(Clock& clock);
// Pictures of the feed, without credentials, within the decode bounds.
novidades::BaixarImagem kivoraNewsImages(Clock& clock);
novidades::TemaNovidades kivoraNewsTheme(const QWidget* context);

// The largest release-notes body read.
inline constexpr qint64 kNewsMaxBytes = qint64{4} * 1024 * 1024;

// Runs the post-update check over the context (once per run is the
// caller's rule); "see all" opens the news page.
void startNewsCheck(KivoraState& state, QWidget* context);
// The news page: the release-notes screen in the user's language.
QWidget* newsScreen(KivoraState& state, QWidget* parent);

}  // namespace kivora
