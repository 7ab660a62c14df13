// The inputs the shell makes for its screens: the language reaches a screen
// once per change of the language, not on every change of the state, and a
// screen follows its own area without the state's global notification.
#include <gtest/gtest.h>

#include <QObject>
#include <memory>

#include "state/desktop/desktop_area.h"
#include "support/fixtures/state_fixture.h"
#include "ui/shell/screen_deps.h"

using namespace kivora;
using namespace kivora::test;

namespace {

TEST(ScreenTextsTest, FollowsTheLanguageOnlyWhenItChangesAndOnlyWhileTheReceiverLives) {
  StateFixture root{{.signedIn = false}};
  const ScreenTexts texts = screenTexts(*root.state);
  auto receiver = std::make_unique<QObject>();
  int heard = 0;
  texts.follow(receiver.get(), [&heard] { ++heard; });
  root.state->notifyListeners();
  EXPECT_EQ(heard, 0) << "a change of something else is not the language's";
  root.state->_languageChanged();
  EXPECT_EQ(heard, 1);
  root.state->notifyListeners();
  EXPECT_EQ(heard, 1);
  root.state->_languageChanged();
  EXPECT_EQ(heard, 2);
  receiver.reset();
  root.state->_languageChanged();
  EXPECT_EQ(heard, 2);
  EXPECT_EQ(texts.t(QStringLiteral("dismiss")), root.state->t(QStringLiteral("dismiss")));
  EXPECT_EQ(texts.language(), root.state->language());
}

TEST(ScreenDepsTest, TheBreakReminderFollowsTheDesktopAreaWithoutTheGlobalNotification) {
  StateFixture root{{.signedIn = false}};
  BreakReminder bar(breakReminderDeps(*root.state));
  EXPECT_TRUE(bar.isHidden());
  // The area steps its own revision; the root does not notify.
  root.state->desktop().showBreakReminder();
  EXPECT_FALSE(bar.isHidden());
  EXPECT_EQ(bar.text(), *root.state->desktop().breakReminder());
  root.state->desktop().dismissBreakReminder();
  EXPECT_TRUE(bar.isHidden());
}

}  // namespace
