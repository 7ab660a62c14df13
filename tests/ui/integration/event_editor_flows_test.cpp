// A weekly event made by keyboard from the server header's menu against the
// development service, with the real shell hooks and the state's deps: the
// demo account owns the lounge, so the menu offers "createEvent"; the body
// the service received has the rule and the one skipped date.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "demo_chat_scene.h"
#include "model/events/rrule.h"
#include "ui/events/event_button.h"
#include "ui/events/event_editor.h"
#include "ui/kit/k_field.h"
#include "ui/shell_neighbours.h"
#include "ui/sidebar/server_menu.h"
#include "ui/sidebar/sidebar_deps.h"

namespace kivora::test {
namespace {

// Creates a weekly event with key events and checks it from both ends of the connection. The
// action comes from the server header's menu, the editor it opens is looked up in the window, and
// the form is filled, one preview date is switched off and the save button pressed. The request
// log then shows which keys were sent, and a fresh GET of the guild's events shows the values the
// service kept.
constexpr const char* kEventFlowLounge = "200000000000000001";
constexpr int kEventFlowWait = 10000;

TEST(EventEditorFlows, AWeeklyEventMadeByKeyboardFromTheServerMenuReachesTheService) {
  DevServiceProcess service;
  ASSERT_TRUE(service.started()) << service.error().toStdString();
  std::unique_ptr<WidgetFixture> h = signedInDemo(service);
  ASSERT_TRUE(h);
  KivoraState& state = *h->root.state;
  await(state.navigation().selectGuild(QString::fromLatin1(kEventFlowLounge)), kEventFlowWait);
  const std::optional<Guild> guild = state.navigation().guild();
  ASSERT_TRUE(guild);
  auto* view = new QWidget;
  h->show(view);

  StateShellNeighbours hooks(state);
  const SidebarDeps deps = sidebarDeps(state, hooks);
  std::function<void()> create;
  for (const MenuAction& a : serverHeaderActions(view, deps, *guild))
    if (a.label == u"createEvent") create = a.onTap;
  ASSERT_TRUE(create) << "the owner is offered the new event";
  // Drops the requests of the sign-in and the guild selection, so the search below sees what came
  // after the menu action.
  service.clearRequestLog();
  create();
  ASSERT_TRUE(QTest::qWaitFor([&] { return h->window->findChild<EventEditor*>() != nullptr; }, kEventFlowWait));
  EventEditor* editor = h->window->findChild<EventEditor*>();

  auto* name = qobject_cast<QLineEdit*>(editor->nameField()->input());
  name->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(name, QStringLiteral("League night"));
  QComboBox* repeat = editor->recurrenceChoice();
  repeat->setFocus(Qt::TabFocusReason);
  // Steps down until the weekly entry is current. The index check stops at the last entry, so a
  // list without it fails at the assertion below instead of looping forever.
  while (repeat->currentData().toString() != u"WEEKLY" && repeat->currentIndex() < repeat->count() - 1)
    QTest::keyClick(repeat, Qt::Key_Down);
  h->settle();
  ASSERT_EQ(editor->form().frequency, u"WEEKLY");
  ASSERT_GE(editor->previewRows().size(), 2);
  // The rows start out ticked, so Space switches the second date off and it becomes the form's one
  // exception.
  QCheckBox* second = editor->previewRows()[1];
  second->setFocus(Qt::TabFocusReason);
  QTest::keyClick(second, Qt::Key_Space);
  h->settle();
  ASSERT_EQ(editor->form().exceptions.size(), 1u);
  const Instant skipped = editor->form().exceptions[0];
  editor->saveButton()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(editor->saveButton(), Qt::Key_Return);
  // The editor leaving the window marks the end of the save; the log is read only after that.
  ASSERT_TRUE(QTest::qWaitFor([&] { return h->window->findChild<EventEditor*>() == nullptr; }, kEventFlowWait));

  std::optional<Json> sent;
  std::string seen;
  // `seen` collects the whole log for the failure message. If several requests match, the last one
  // is kept.
  for (const Json& r : service.requestLog()) {
    seen += r.dump() + "\n";
    if (r.dump().find("/guilds/200000000000000001/events") != std::string::npos &&
        r.dump().find("POST") != std::string::npos)
      sent = r;
  }
  ASSERT_TRUE(sent) << seen;
  // The log keeps the body's keys, in the order sent.
  EXPECT_EQ((*sent)["body_keys"], Json::array({"name", "description", "location", "kind", "starts_at", "ends_at", "rrule",
                                               "exdates", "channel_id", "age_restricted"}));
  // The new event comes back in the list as it was sent.
  std::optional<Json> made;
  QCoro::Task<Json> listing =
      state.api().request(QStringLiteral("GET"), QStringLiteral("/guilds/200000000000000001/events"));
  const Json events = await(std::move(listing), kEventFlowWait);
  for (const Json& e : events)
    if (e.value("name", std::string()) == "League night") made = e;
  ASSERT_TRUE(made) << events.dump();
  // `rfind` with position 0 tests for a prefix. The weekday after BYDAY is left open, as it
  // depends on the event's start.
  EXPECT_EQ((*made)["rrule"].get<std::string>().rfind("FREQ=WEEKLY;BYDAY=", 0), 0u) << made->dump();
  // The dates are compared as text, so the digits must match too: a count of 2000 divides by 1000
  // and takes 3, while 2500 leaves 500 and takes 6.
  const int digits = skipped.time_since_epoch().count() % 1000 == 0 ? 3 : 6;
  EXPECT_EQ((*made)["exdates"], Json::array({isoUtc(skipped, digits).toStdString()}));
}

}  // namespace
}  // namespace kivora::test
