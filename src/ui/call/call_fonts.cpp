#include "ui/call/call_fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <exception>
#include <optional>
#include <stdexcept>

namespace kivora {

namespace {

struct CallEmojiFontState {
  bool loaded = false;
  int loads = 0;
  std::exception_ptr failure;
};

CallEmojiFontState& callEmojiFont() {
  static CallEmojiFontState state;
  return state;
}

// The family comes from the system's font configuration; the design name
// is a substitute of it, so text in "KivoraCallEmoji" draws the colour
// glyphs and falls back to the platform's emoji and CJK fonts.
void loadEmojiFamily(CallEmojiFontState& state) {
  ++state.loads;
  if (!QFontDatabase::families().contains(kCallEmojiInstalledFamily)) {
    state.failure = std::make_exception_ptr(std::runtime_error("Call emoji font unavailable"));
    return;
  }
  QFont::insertSubstitutions(kCallEmojiFamily, {kCallEmojiInstalledFamily});
  state.loaded = true;
}

}  // namespace

QCoro::Task<void> loadCallEmojiFont() {
  CallEmojiFontState& state = callEmojiFont();
  // The load is synchronous (the family is registered by name), so callers
  // that overlap find it done; a failure is kept for every later caller.
  if (!state.loaded && !state.failure) loadEmojiFamily(state);
  if (state.failure) std::rethrow_exception(state.failure);
  co_return;
}

bool callEmojiFontLoaded() { return callEmojiFont().loaded; }

int callEmojiFontLoads() { return callEmojiFont().loads; }

}  // namespace kivora
