// The pins panel outlives the header button that opened it: the header is
// built again on a channel switch or a language change while the panel is
// open and its pins still load, and the panel then shows its pins and
// closes without touching what the button held. Run under the address
// sanitiser this catches a use of the freed button's deps.
#include <gtest/gtest.h>

#include <QTest>

#include "state/navigation/navigation_area.h"
#include "support/fakes/fake_rest.h"
#include "ui/chat/message_tile.h"
#include "ui/chat/pins_panel.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/layout/async_content.h"
#include "chat_screen.h"

namespace kivora::test {
namespace {

enum class PinsRebuild { channelSwitch, languageChange };

struct PinsRebuildCase {
  const char* name;
  PinsRebuild rebuild;
};

class PinsPanel : public ::testing::TestWithParam<PinsRebuildCase> {
 protected:
  void SetUp() override { KMotion::setUserReduceMotion(true); }
  void TearDown() override { KMotion::setUserReduceMotion(false); }
};

TEST_P(PinsPanel, OutlivesTheHeaderButtonThatOpenedIt) {
  FakeRest rest;
  ChatScreen s(QSize(1280, 800), rest.apiBase());
  const QString path = QStringLiteral("/channels/%1/pins").arg(s.channelId());
  Json pins = Json::array();
  for (const Message& m : s.many(2)) pins.push_back(m.json());
  rest.on("GET", path, pins);
  rest.hold("GET", path);

  auto* host = new QWidget(s.window.get());
  s.show(host);
  QPointer<PinsButton> button = new PinsButton(chatDeps(*s.root.state), host);
  button->setGeometry(1000, 10, 40, 40);
  button->show();
  s.pump();
  auto* icon = qobject_cast<KIcon*>(button->button());
  ASSERT_TRUE(icon);
  QTest::mouseClick(icon, Qt::LeftButton, {}, icon->rect().center());
  s.pump();
  KMenuHost* menu = KMenuHost::active();
  ASSERT_TRUE(menu) << "the desktop panel is open";
  ASSERT_EQ(rest.waiting("GET", path), 1);

  // The header goes and comes back while the pins load.
  delete button.data();
  if (GetParam().rebuild == PinsRebuild::channelSwitch)
    s.root.openGuildChannel(0, 1);
  else
    s.root.state->notifyListeners();
  s.pump();
  rest.release("GET", path);
  auto* content = s.window->findChild<AsyncContentBase*>(QStringLiteral("pins-content"));
  ASSERT_TRUE(content);
  ASSERT_TRUE(QTest::qWaitFor([&] { return content->phase() == AsyncContentBase::Phase::loaded; }, 5000));
  s.pump();
  const QList<MessageTile*> tiles = content->findChildren<MessageTile*>();
  EXPECT_EQ(tiles.size(), 2) << "the pins of the channel it was opened for";
  for (MessageTile* t : tiles) t->repaint();

  QPointer<KMenuHost> open(KMenuHost::active());
  ASSERT_TRUE(open);
  open->dismiss();
  s.pump();
  EXPECT_FALSE(s.window->findChild<AsyncContentBase*>(QStringLiteral("pins-content")));
}

INSTANTIATE_TEST_SUITE_P(HeaderRebuilds, PinsPanel,
                         ::testing::Values(PinsRebuildCase{"ChannelSwitch", PinsRebuild::channelSwitch},
                                           PinsRebuildCase{"LanguageChange", PinsRebuild::languageChange}),
                         [](const ::testing::TestParamInfo<PinsRebuildCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kivora::test
