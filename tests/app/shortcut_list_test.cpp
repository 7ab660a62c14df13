// The shortcut list (Ctrl+/) against what the keys do: each row's keys,
// pressed in the signed-in window or as the system-wide hot keys the entry
// takes, do what the row names.
#include <gtest/gtest.h>

#include <QKeySequence>
#include <QTest>

#include "model/async/detach.h"
#include "support/fixtures/entry_fixture.h"
#include "state/navigation/navigation_area.h"
#include "state/voice/voice_area.h"
#include "ui/brand/kivora_opening.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/quick_switch/quick_switch.h"
#include "ui/shell/kivora_app.h"
#include "ui/shell/root_view.h"
#include "ui/shortcuts/shortcut_list.h"

using namespace kivora;
using namespace kivora::test;

namespace {

// "Ctrl + Shift + M" and "Alt + ↑" as the key and modifiers a person
// presses.
QKeyCombination pressed(const QString& shown) {
  // Turns the shown text into Qt's portable form: "Alt + ↑" becomes "Alt+Up" and "Ctrl + /"
  // becomes "Ctrl+/". Another symbol in the list would need its own replacement here.
  QString text = shown;
  text.replace(QStringLiteral(" + "), QStringLiteral("+"));
  text.replace(QChar(0x2191), QStringLiteral("Up"));
  text.replace(QChar(0x2193), QStringLiteral("Down"));
  const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
  // GoogleTest's fatal assertions need a function returning void, so this one only records the
  // failure, and an empty combination is returned instead of reading a missing first entry.
  EXPECT_EQ(sequence.count(), 1) << shown.toStdString();
  return sequence.count() == 1 ? sequence[0] : QKeyCombination();
}

TEST(ShortcutListTest, ListsTheSevenShortcutsInOrder) {
  QStringList keys;
  for (const ShortcutRow& row : shortcutRows()) keys.push_back(row.textKey + "=" + row.keys);
  // The loop below relies on this order: it starts in "memes", previousChannel moves to "general",
  // nextChannel moves back, and markRead expects "memes" again.
  EXPECT_EQ(keys, (QStringList{"quickSwitch=Ctrl + K", "mute=Ctrl + Shift + M", "deafen=Ctrl + Shift + D",
                               "previousChannel=Alt + \u2191", "nextChannel=Alt + \u2193", "markRead=Esc",
                               "shortcuts=Ctrl + /"}));

  EntryFixture h;
  h.start({});
  ASSERT_TRUE(h.runToEnd());
  h.root.signIn();
  // Three text channels give the middle one a neighbour on either side, so a step up or down has
  // somewhere to go.
  h.root.setGuilds({{"Alpha", {{"general", "text"}, {"memes", "text"}, {"news", "text"}}}});
  KivoraState& s = *h.root.state;
  // Selections set the place before their first request; no service
  // answers their pages here.
  detach(s.navigation().selectGuild(s.community().guilds().first().id()), "guild");
  detach(s.navigation().selectChannel(s.community().guilds().first().channels()[1]), "channel");
  KivoraApp app(s);
  app.resize(1200, 800);
  app.show();
  app.opening()->setPlaying(false);
  h.root.notify();
  h.settle();
  // Keys go to the page inside the root view, and settling afterwards lets their effects finish
  // before anything is checked.
  auto press = [&](QKeyCombination combo) {
    QTest::keyClick(app.root()->page(), combo.key(), combo.keyboardModifiers());
    h.settle();
  };
  auto openDialog = [&]() -> KDialogHost* {
    const QList<KDialogHost*> open = KDialogHost::openIn(&app);
    return open.isEmpty() ? nullptr : open.last();
  };
  auto closeDialogs = [&] {
    for (KDialogHost* d : KDialogHost::openIn(&app)) d->close(std::nullopt);
    // A closed dialog takes a transition to go. The clock is moved 20 ms past it, so that the next
    // row does not find the old dialog still open.
    h.root.clock.advance(KDialogHost::transitionMs + 20);
    h.settle();
  };
  auto channel = [&] { return s.navigation().channel() ? s.navigation().channel()->name() : QString(); };

  for (const ShortcutRow& row : shortcutRows()) {
    SCOPED_TRACE(row.textKey.toStdString());
    const QKeyCombination combo = pressed(row.keys);
    const QString what = row.textKey;
    if (what == QLatin1String("quickSwitch")) {
      press(combo);
      ASSERT_NE(openDialog(), nullptr);
      EXPECT_NE(openDialog()->findChild<QuickSwitch*>(), nullptr);
      closeDialogs();
    } else if (what == QLatin1String("mute") || what == QLatin1String("deafen")) {
      // Held system-wide, not only while the window has the focus.
      const bool wasMuted = s.voice().selfMute();
      const bool wasDeaf = s.voice().selfDeaf();
      // The combination comes from the list's own text and is pressed on the registrar, so a
      // listed key that the entry did not take fails here.
      ASSERT_TRUE(h.hotKeys.press(HotKey{combo.keyboardModifiers(), combo.key()}));
      h.settle();
      if (what == QLatin1String("mute")) {
        // Mute and deafen toggle, so each is compared with its state just before the press and not
        // with a fixed value.
        EXPECT_NE(s.voice().selfMute(), wasMuted);
      } else {
        EXPECT_NE(s.voice().selfDeaf(), wasDeaf);
      }
    } else if (what == QLatin1String("previousChannel")) {
      ASSERT_EQ(channel(), QStringLiteral("memes"));
      press(combo);
      EXPECT_EQ(channel(), QStringLiteral("general"));
    } else if (what == QLatin1String("nextChannel")) {
      ASSERT_EQ(channel(), QStringLiteral("general"));
      press(combo);
      EXPECT_EQ(channel(), QStringLiteral("memes"));
    } else if (what == QLatin1String("markRead")) {
      // With a thread open, Esc closes it before anything is marked.
      const Json rootMessage = {
          {"id", "500"}, {"channel_id", s.navigation().channelId().toStdString()}, {"content", "root"}};
      s.community().setActiveThread(std::make_shared<ThreadConversation>(Message(rootMessage)));
      press(combo);
      EXPECT_FALSE(s.community()._activeThread());
      // Closing the thread must not move the selection: the channel stays the one that nextChannel
      // left.
      EXPECT_EQ(channel(), QStringLiteral("memes"));
    } else if (what == QLatin1String("shortcuts")) {
      press(combo);
      ASSERT_NE(openDialog(), nullptr);
      EXPECT_NE(openDialog()->findChild<ShortcutList*>(), nullptr);
      closeDialogs();
    } else {
      // A row added to the list fails the test until it gets a branch of its own above.
      ADD_FAILURE() << "a row whose keys this test does not know";
    }
  }
}

}  // namespace
