#pragma once
// The colour emoji font of the soundboard: the design's family name
// "KivoraCallEmoji" stands for the installed Noto Color Emoji. Loaded once
// per process, on first use (the soundboard's first opening), never at
// start; callers during that load share it, and a failed load stays failed.
#include <QString>
#include <qcoro/qcorotask.h>

namespace kivora {

inline const QString kCallEmojiFamily = QStringLiteral("KivoraCallEmoji");
inline const QString kCallEmojiInstalledFamily = QStringLiteral("Noto Color Emoji");

// Completes when the family is usable; throws std::runtime_error when the
// installed font is missing.
QCoro::Task<void> loadCallEmojiFont();
bool callEmojiFontLoaded();
// How many loads ran in this process (0 or 1).
int callEmojiFontLoads();

}  // namespace kivora
