/*
 * Gathers what the voice screens need from the application state into one VoiceDeps. Areas are
 * passed as plain pointers, so the state has to outlive the screens, while the callbacks hold a
 * QPointer and do nothing or return an empty result once it is gone.
 */
#include "ui/shell/voice_screen_deps.h"

#include <QPointer>

#include "state/kivora_state.h"
#include "ui/chat/chat_page.h"
#include "ui/footer/voice_menu.h"
#include "ui/kit/anchor_rect.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

VoiceDeps voiceDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  VoiceDeps deps;
  deps.texts = screenTexts(state);
  deps.voice = &state.voice();
  deps.navigation = &state.navigation();
  deps.community = &state.community();
  deps.session = &state.session();
  deps.desktop = &state.desktop();
  deps.messages = &state.messages();
  deps.api = &state.api();
  deps.clock = &state.clock();
  // The receiver is the connection's context, so the connection ends when the receiver is
  // destroyed.
  deps.notified = [root](QObject* receiver, std::function<void()> changed) {
    if (root) QObject::connect(root.data(), &KivoraState::notified, receiver, std::move(changed));
  };
  deps.languageRevision = [root]() -> qint64 { return root ? root->languageRevision() : 0; };
  deps.call = callDeps(state);
  deps.chatPage = [root](bool embedded, QWidget* parent) -> QWidget* {
    if (!root) return nullptr;
    return new ChatPage(chatDeps(*root), embedded, parent);
  };
  deps.openSettingsSection = [root](const QString& section) {
    if (!root) return;
    // The inner callback tests the state again, as it may run later than this call.
    openSettingsSection(root->navigation(), [root] {
      if (root) root->changed();
    }, section);
  };
  // Takes just this callback from the chat deps. The wrapper adds the anchor, the rectangle of the
  // widget that asked, which voice screens do not pass.
  const auto showProfile = chatDeps(state).showProfile;
  deps.showProfile = [showProfile](QWidget* context, User user) {
    if (showProfile) showProfile(context, std::move(user), anchorRectOf(context));
  };
  return deps;
}

}  // namespace kivora
