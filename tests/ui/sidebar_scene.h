#pragma once
// What the sidebar's, footer's and menus' screen tests start from: a state
// with texts and preferences whose REST client talks to a scripted service,
// its application context, and a dark themed window of 1280 by 800 with the
// recording shell neighbours provided on it. Motion is reduced, and an open
// menu is dismissed before the window goes.
#include <gtest/gtest.h>

#include <memory>

#include "state/desktop/desktop_area.h"
#include "support/fakes/fake_rest.h"
#include "support/fakes/fake_shell_neighbours.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kivora_state_context.h"
#include "ui/shell_neighbours.h"

namespace kivora::test {

class SidebarScene : public testing::Test {
 protected:
  void SetUp() override {
    KMotion::setUserReduceMotion(true);
    StateFixtureOptions o;
    o.apiBase = rest.apiBase();
    o.texts = true;
    h = std::make_unique<StateFixture>(o);
    h->usePreferences();
    context = std::make_unique<KivoraStateContext>(*h->state);
    window = themedWindow(context.get(), Brightness::dark, QStringLiteral("en"), QSize(1280, 800));
    ShellNeighbours::provide(window.get(), &neighbours);
  }
  void TearDown() override {
    if (KMenuHost* host = KMenuHost::active()) host->dismiss();
    settleWidgets();
    window.reset();
    context.reset();
    settleWidgets();
    h.reset();
    KMotion::setUserReduceMotion(false);
  }
  FakeRest rest;
  FakeShellNeighbours neighbours;
  std::unique_ptr<StateFixture> h;
  std::unique_ptr<KivoraStateContext> context;
  std::unique_ptr<QWidget> window;
};

}  // namespace kivora::test
