#pragma once
// The voice screens' tests start here: the voice scene of the state tests
// (guild g1 with voice rooms v1, v2 and stage s1; g2 with v3; a REST client
// answered by a FakeRest) with the application context and the theme on a
// shown window, and the voice screens' deps as the shell makes them.
#include <QWidget>
#include <memory>

#include "state/voice_scene.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/kivora_state_context.h"
#include "ui/shell/voice_screen_deps.h"

namespace kivora::test {

class VoiceScreen {
 public:
  explicit VoiceScreen(QSize size = QSize(1280, 800), Brightness brightness = Brightness::dark)
      : context(*v.h.state), window(themedWindow(&context, brightness, QStringLiteral("en"), size)) {
    window->show();
  }
  ~VoiceScreen() { closeWindow(window); }
  VoiceScreen(const VoiceScreen&) = delete;
  VoiceScreen& operator=(const VoiceScreen&) = delete;

  VoiceDeps deps() const { return voiceDeps(*v.h.state); }
  // Places `screen` over the whole window.
  template <typename Screen>
  Screen* show(Screen* screen) {
    screen->setParent(window.get());
    screen->setGeometry(QRect(QPoint(0, 0), window->size()));
    screen->show();
    frame();
    return screen;
  }
  void resize(QSize size, QWidget* screen) {
    window->resize(size);
    if (screen) screen->setGeometry(QRect(QPoint(0, 0), size));
    frame();
  }
  // The next turn of the event loop: what was scheduled for the frame runs.
  void frame() {
    settleWidgets();
    v.h.clock.flush();
    settleWidgets();
  }
  // In `id`, connected, with these participants.
  void connectTo(const char* id, std::vector<VoicePerson> people) {
    v.h.voice->isConnected = true;
    v.h.voice->people = std::move(people);
    v.voice().enterVoiceChannel(v.channel(QString::fromLatin1(id)));
    Q_EMIT v.h.voice->notified();
  }
  void people(std::vector<VoicePerson> people) {
    v.h.voice->people = std::move(people);
    Q_EMIT v.h.voice->notified();
  }
  void states(const char* channel, std::vector<Json> states) {
    v.voice().storeVoiceStates(QString::fromLatin1(channel), std::move(states));
  }

  VoiceScene v;
  KivoraStateContext context;
  std::unique_ptr<QWidget> window;
};

inline Json voiceStateOf(const char* id, const char* name, Json extra = Json::object()) {
  Json s = {{"user_id", id}, {"user", {{"id", id}, {"display_name", name}}}};
  for (auto it = extra.begin(); it != extra.end(); ++it) s[it.key()] = it.value();
  return s;
}

}  // namespace kivora::test
