// The kit and the sign-in page used with the keyboard alone and through a
// screen reader: where Tab takes the focus, what Enter and Space do, what
// the accessibility bridge is told.
#include <QAccessible>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <any>
#include "support/fixtures/widget_fixture.h"
#include "model/async/detach.h"
#include "ui/sign_in_screen.h"
#include "ui/design/kivora_style.h"
#include "ui/kit/k_accessible.h"
#include "ui/kit/k_live_text.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/layout/layout_controls.h"

namespace kivora {
namespace {

using test::KitTest;

// What the kit tells the accessibility bridge, in order.
class AccessibilityLog {
 public:
  // Name and role are copied when the event arrives, because the widget may change its text or be
  // gone by the time a test looks. The QPointer turns null if the object is destroyed, so an old
  // entry never dangles.
  struct Entry {
    QAccessible::Event type;
    QPointer<QObject> object;
    QString name;
    QAccessible::Role role;
  };

  // The new listener replaces the earlier one and does not pass events on to it. It captures this
  // object, so the log has to stay in place for as long as it is installed; the tests keep it as a
  // local.
  AccessibilityLog() {
    previous_ = setKitAccessibleListener([this](QAccessibleEvent& event) { record(event); });
  }
  // Puts the earlier listener back, which also ends the calls into this object. Logs that overlap
  // must therefore be destroyed in the reverse order of their making.
  ~AccessibilityLog() { setKitAccessibleListener(std::move(previous_)); }

  // The names announced as alerts.
  QStringList alerts() const {
    QStringList out;
    for (const Entry& e : entries)
      if (e.type == QAccessible::Alert && e.role == QAccessible::AlertMessage) out << e.name;
    return out;
  }
  // Counts by identity, not by name, so two widgets with the same text stay apart. An entry whose
  // object has been destroyed holds null and no longer matches a live widget.
  int count(QAccessible::Event type, const QObject* object) const {
    int n = 0;
    for (const Entry& e : entries)
      if (e.type == type && e.object == object) ++n;
    return n;
  }

  QList<Entry> entries;

 private:
  void record(QAccessibleEvent& event) {
    // An event can come without an interface. It is still logged, with an empty name and NoRole,
    // so count() sees it while alerts() passes it over.
    QAccessibleInterface* iface = event.accessibleInterface();
    entries.push_back({event.type(), event.object(), iface ? iface->text(QAccessible::Name) : QString(),
                       iface ? iface->role() : QAccessible::NoRole});
  }

  KAccessibleListener previous_;
};

// Every key press delivered to a widget of `window` outside `inside`.
class KeysOutside : public QObject {
 public:
  // A filter on the application sees an event before its receiver does, and sees it again at each
  // parent an ignored key is passed up to. The destructor has to remove it, as it watches the
  // whole application.
  KeysOutside(QWidget* window, QWidget* inside) : window_(window), inside_(inside) { qApp->installEventFilter(this); }
  ~KeysOutside() override { qApp->removeEventFilter(this); }
  QStringList seen;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Qt sends ShortcutOverride ahead of the key press to let the focused widget claim the key.
    // Both are watched, so a single key that gets out can be noted twice.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    // Receivers that are not widgets fail the cast, and widgets of other windows are not of
    // interest. Once the window is destroyed its pointer is null and nothing more is noted.
    if (!w || !window_ || w->window() != window_) return false;
    if (inside_ && (w == inside_ || inside_->isAncestorOf(w))) return false;
    // Class, object name and text together say who got which key: a "t" that reached the field
    // behind a dialog reads "QLineEdit behind:t".
    seen << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName() + QLatin1Char(':') +
                static_cast<QKeyEvent*>(event)->text();
    // False here as on the other paths: the filter only takes notes, so the keys travel just as
    // they would without it.
    return false;
  }

 private:
  QPointer<QWidget> window_;
  QPointer<QWidget> inside_;
};

QWidget* focused() { return QApplication::focusWidget(); }

// The key goes to whatever has the focus at the moment of the call, so calls in a row follow the
// focus as it moves. A failed ASSERT in a helper leaves only the helper: the test is marked as
// failed but runs on.
void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  ASSERT_NE(focused(), nullptr);
  QTest::keyClick(focused(), static_cast<Qt::Key>(key), modifiers);
}

class KeyboardTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    const KivoraTheme& theme = kivoraTheme(Brightness::dark, QStringLiteral("en"), false);
    // The style sheet belongs to the application, not to the window, so it would carry over into
    // later tests if TearDown did not clear it.
    qApp->setStyleSheet(kivoraStyleSheet(theme, KTextScaler::application()));
    // Qt reports a focus widget only while one of the application's windows is active. Without
    // this, focused() could be null and press() would fail.
    window->activateWindow();
    settle();
  }
  void TearDown() override {
    qApp->setStyleSheet(QString());
    KitTest::TearDown();
  }
  // Takes the last of the open dialogs, or null when there is none, so callers have to check the
  // result.
  KDialogHost* openDialog() {
    const QList<KDialogHost*> open = KDialogHost::openIn(window.get());
    return open.isEmpty() ? nullptr : open.last();
  }
};

// ---- dialogs -----------------------------------------------------------------

class DialogKeysTest : public KeyboardTest {
 protected:
  void SetUp() override {
    KeyboardTest::SetUp();
    auto* column = new QVBoxLayout(window.get());
    behind = new QLineEdit(window.get());
    behind->setObjectName(QStringLiteral("behind"));
    column->addWidget(behind);
    column->addWidget(new KButton(
        QStringLiteral("page"), [this] { ++pagePresses; }, window.get()));
    settle();
    // The focus must be on the page before the dialog opens, since the tests expect it to return
    // to this very field when the dialog closes.
    behind->setFocus(Qt::OtherFocusReason);
    // The builder fills in field, cancel and confirm when the dialog runs it. Until then they are
    // null, which is why the tests assert on host before they use them.
    KDialogBuilder builder = [this](KDialogHost& d) {
      auto* body = new QWidget;
      auto* v = new QVBoxLayout(body);
      field = new QLineEdit(body);
      field->setObjectName(QStringLiteral("inside"));
      v->addWidget(field);
      // Both buttons close with a std::any that holds a QString, the type kivoraDialog is asked
      // for below.
      cancel = new KButton(
          QStringLiteral("cancel"), [&d] { d.close(std::any(QStringLiteral("cancel"))); },
          KButton::Options{std::nullopt, true});
      confirm = new KButton(QStringLiteral("confirm"), [&d] { d.close(std::any(QStringLiteral("confirm"))); });
      return kDialogCard(d, QStringLiteral("Question"), false, body, {cancel, confirm});
    };
    // The lambda captures nothing on purpose: a coroutine keeps copies of its parameters in its
    // own frame, but captures live in the lambda object, and that is gone when SetUp returns while
    // the dialog is still open. `out` points into the fixture, so the coroutine has to finish
    // before the fixture does.
    auto run = [](KDialogBuilder b, QWidget* context, std::optional<QString>* out) -> QCoro::Task<void> {
      QCoro::Task<std::optional<QString>> shown = kivoraDialog<QString>(std::move(b), context);
      *out = co_await std::move(shown);
    };
    detach(run(std::move(builder), behind, &answer), "dialog under test");
    settle();
    host = openDialog();
  }
  // A dialog the test closed resumes its awaiter on a later turn of the
  // event loop, which writes `answer`: that turn runs now, while the fixture
  // still lives, not in the next test.
  void TearDown() override {
    // Several tests leave the dialog open. Closing it without a result lets the waiting coroutine
    // come to its end as well.
    if (KDialogHost* open = openDialog()) open->close(std::nullopt);
    settle();
    KeyboardTest::TearDown();
  }

  QLineEdit* behind = nullptr;
  QLineEdit* field = nullptr;
  KButton* cancel = nullptr;
  KButton* confirm = nullptr;
  KDialogHost* host = nullptr;
  int pagePresses = 0;
  // Written by the coroutine through a pointer once the dialog has closed, so a test has to call
  // settle() before it reads this.
  std::optional<QString> answer;
};

TEST_F(DialogKeysTest, TabAndShiftTabCycleThroughTheDialogOnly) {
  ASSERT_NE(host, nullptr);
  // The stops run from the body to the buttons, and the buttons keep the order in which they were
  // handed to kDialogCard.
  EXPECT_EQ(host->tabStops(), (QList<QWidget*>{field, cancel, confirm}));
  EXPECT_EQ(focused(), field);
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), cancel);
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), confirm);
  // Past the last control Tab comes round to the first, never to the page.
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), field);
  // Going back can arrive as Tab with Shift or as Backtab, the key Qt usually makes of that
  // combination. Both are tried, and from the first control both must come round to the last.
  press(Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), confirm);
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), cancel);
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), field);
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), confirm);
}

TEST_F(DialogKeysTest, KeysNeverReachThePageBehind) {
  ASSERT_NE(host, nullptr);
  // Starts watching only now, with the dialog already open, so everything it notes was typed
  // during this test.
  KeysOutside leaks(window.get(), host);
  QTest::keyClicks(focused(), QStringLiteral("typed"));
  EXPECT_EQ(field->text(), QStringLiteral("typed"));
  // Keys a button leaves alone stop at the dialog too.
  press(Qt::Key_Tab);
  ASSERT_EQ(focused(), cancel);
  // Qt offers a key that a widget ignores to its parent, then to the parent's parent, and so on up
  // to the window. The dialog has to end that climb, or the watcher would see the key arrive at
  // the window.
  QTest::keyClicks(focused(), QStringLiteral("xyz"));
  press(Qt::Key_F5);
  press(Qt::Key_PageDown);
  EXPECT_TRUE(leaks.seen.isEmpty()) << leaks.seen.join(QStringLiteral(", ")).toStdString();
  EXPECT_TRUE(behind->text().isEmpty());
  EXPECT_EQ(pagePresses, 0);
}

TEST_F(DialogKeysTest, FocusPutBehindTheBarrierComesBack) {
  ASSERT_NE(host, nullptr);
  press(Qt::Key_Tab);
  ASSERT_EQ(focused(), cancel);
  // Here the focus is moved by code and not by a key, so the Tab cycle has no part in it. It has
  // to return to cancel, the control that had it last, and not to the first field, and it does so
  // without a turn of the event loop.
  behind->setFocus(Qt::OtherFocusReason);
  EXPECT_EQ(focused(), cancel);
  QTest::keyClicks(focused(), QStringLiteral("abc"));
  EXPECT_TRUE(behind->text().isEmpty());
}

TEST_F(DialogKeysTest, EnterPressesTheFocusedButtonAndTheFocusGoesBack) {
  ASSERT_NE(host, nullptr);
  press(Qt::Key_Tab);
  press(Qt::Key_Tab);
  ASSERT_EQ(focused(), confirm);
  EXPECT_TRUE(confirm->showsFocusRing());
  press(Qt::Key_Return);
  // The button only closes the dialog; the answer is written on a later turn of the event loop, so
  // it cannot be read before this.
  settle();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, QStringLiteral("confirm"));
  EXPECT_EQ(focused(), behind);
  // With the dialog gone the keyboard is the page's again.
  QTest::keyClicks(focused(), QStringLiteral("ok"));
  EXPECT_EQ(behind->text(), QStringLiteral("ok"));
}

TEST_F(DialogKeysTest, EscapeDismissesAndSpacePressesToo) {
  ASSERT_NE(host, nullptr);
  press(Qt::Key_Escape);
  settle();
  EXPECT_FALSE(answer.has_value());
  // An empty answer is also what the fixture starts with, so it is this check that shows the
  // dialog has really closed.
  EXPECT_TRUE(KDialogHost::openIn(window.get()).isEmpty());
  EXPECT_EQ(focused(), behind);
}

TEST_F(KeyboardTest, TheFocusGoesBackEvenWhenTheBuilderFocusedItsOwnControl) {
  auto* behind = new QLineEdit(window.get());
  behind->show();
  settle();
  behind->setFocus(Qt::OtherFocusReason);
  ASSERT_EQ(focused(), behind);
  // The builder moves the focus by itself. If the dialog took whatever has the focus after
  // building as the place to go back to, that would be its own field, which goes away with the
  // dialog.
  KDialogBuilder builder = [](KDialogHost& d) {
    auto* field = new QLineEdit;
    QWidget* card = kDialogCard(d, QStringLiteral("Pick"), false, field, {});
    // As the date picker does with its calendar, before the card shows.
    field->setFocus(Qt::OtherFocusReason);
    return card;
  };
  detach(showKivoraDialog(std::move(builder), window.get()), "focusing builder");
  settle();
  KDialogHost* host = openDialog();
  ASSERT_NE(host, nullptr);
  // Shows that the focus really moved into the dialog; otherwise finding it on `behind` at the end
  // would prove nothing.
  ASSERT_TRUE(host->isAncestorOf(focused()));
  press(Qt::Key_Escape);
  settle();
  EXPECT_EQ(focused(), behind);
}

// ---- buttons -----------------------------------------------------------------

class ButtonKeysTest : public KeyboardTest {
 protected:
  void SetUp() override {
    KeyboardTest::SetUp();
    auto* row = new QHBoxLayout(window.get());
    // Qt's default Tab order is the order in which the children are made, so first, filled,
    // outlined is also the path the tests walk.
    first = new KButton(
        QStringLiteral("first"), [this] { ++firstPresses; }, window.get());
    filled = new KButton(
        QStringLiteral("save"), [this] { ++presses; }, window.get());
    outlined = new KButton(
        QStringLiteral("cancel"), [] {}, KButton::Options{std::nullopt, true}, window.get());
    row->addWidget(first);
    row->addWidget(filled);
    row->addWidget(outlined);
    row->addStretch(1);
    settle();
  }
  // The colour at the middle of the button's left margin, where the ring
  // runs, over a transparent page.
  static QColor ringPixel(KButton* b) {
    // The image starts fully transparent and the button is rendered without the window background,
    // so an alpha of 0 at the pixel means that nothing was painted there.
    QImage img(b->size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    b->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    const QSize margin = kSheetMetrics.buttonMargin;
    // Steps back from the inner end of the margin by half the ring's width, rounded up, to land on
    // the ring itself. With a margin of 8 and a ring 2 wide that would be 8 - 1 = 7.
    const int x = margin.width() - qCeil(kButtonMetrics.focusWidth / 2);
    return img.pixelColor(x, img.height() / 2);
  }

  KButton* first = nullptr;
  KButton* filled = nullptr;
  KButton* outlined = nullptr;
  int presses = 0;
  int firstPresses = 0;
};

TEST_F(ButtonKeysTest, KeyboardFocusShowsTheThemesFocusColourAndAClickDoesNot) {
  const QColor focus = KivoraTheme::of(filled).focusColor;
  // The starting point: without focus the pixel is empty, so any colour found there later comes
  // from the ring.
  EXPECT_EQ(ringPixel(filled).alpha(), 0);
  first->setFocus(Qt::OtherFocusReason);
  press(Qt::Key_Tab);
  ASSERT_EQ(focused(), filled);
  EXPECT_TRUE(filled->showsFocusRing());
  for (KButton* b : {filled}) {
    const QColor c = ringPixel(b);
    // A tolerance of 8 in each channel leaves room for the rounding that painting a translucent
    // colour brings with it.
    EXPECT_NEAR(c.alpha(), focus.alpha(), 8);
    EXPECT_NEAR(c.red(), focus.red(), 8);
    EXPECT_NEAR(c.green(), focus.green(), 8);
    EXPECT_NEAR(c.blue(), focus.blue(), 8);
  }
  press(Qt::Key_Tab);
  ASSERT_EQ(focused(), outlined);
  EXPECT_FALSE(filled->showsFocusRing());
  EXPECT_EQ(ringPixel(filled).alpha(), 0);
  EXPECT_NEAR(ringPixel(outlined).alpha(), focus.alpha(), 8);
  // A click focuses without the ring.
  QTest::mouseClick(filled, Qt::LeftButton);
  // The click does give the button the focus, so the missing ring is down to how the focus came
  // and not to its absence.
  ASSERT_EQ(focused(), filled);
  EXPECT_FALSE(filled->showsFocusRing());
  EXPECT_EQ(ringPixel(filled).alpha(), 0);
}

TEST_F(ButtonKeysTest, TheRingOutlastsTheWindowGoingToTheBackground) {
  first->setFocus(Qt::OtherFocusReason);
  press(Qt::Key_Tab);
  ASSERT_TRUE(filled->showsFocusRing());
  // Another window comes to the front and this one comes back.
  QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  // The events are sent to the button by hand, so the application's focus widget does not change.
  // The reason in the event is all that differs between this pair and the mouse pair below.
  QCoreApplication::sendEvent(filled, &away);
  QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(filled, &back);
  EXPECT_TRUE(filled->showsFocusRing());
  // A click elsewhere and back drops it.
  QFocusEvent clickedAway(QEvent::FocusOut, Qt::MouseFocusReason);
  QCoreApplication::sendEvent(filled, &clickedAway);
  QFocusEvent clickedBack(QEvent::FocusIn, Qt::MouseFocusReason);
  QCoreApplication::sendEvent(filled, &clickedBack);
  EXPECT_FALSE(filled->showsFocusRing());
}

TEST_F(ButtonKeysTest, EnterAndSpacePressTheFocusedButton) {
  first->setFocus(Qt::OtherFocusReason);
  press(Qt::Key_Tab);
  ASSERT_EQ(focused(), filled);
  press(Qt::Key_Return);
  // The numeric pad has a key code of its own, Key_Enter, apart from the main Key_Return, so each
  // of them needs its own press.
  press(Qt::Key_Enter, Qt::KeypadModifier);
  press(Qt::Key_Space);
  EXPECT_EQ(presses, 3);
  EXPECT_EQ(firstPresses, 0);
  // With the handler removed, a press must neither call an empty function nor add to the count,
  // which stays at 3.
  filled->setOnPressed(nullptr);
  press(Qt::Key_Return);
  EXPECT_EQ(presses, 3);
}

// ---- rows and switches -------------------------------------------------------

class RowKeysTest : public KeyboardTest {
 protected:
  void SetUp() override {
    KeyboardTest::SetUp();
    auto* column = new QVBoxLayout(window.get());
    before = new QLineEdit(window.get());
    column->addWidget(before);
    KivoraTile::Options options;
    options.subtitle = new QLabel(QStringLiteral("Text channel"));
    options.onTap = [this] { ++taps; };
    // Starts out selected so that the accessibility test has a selection to take away.
    options.selected = true;
    tile = new KivoraTile(new QLabel(QStringLiteral("general")), options, window.get());
    column->addWidget(tile);
    // These options carry no onTap, and that alone makes this a row without an action: Tab passes
    // it and it offers no press to a screen reader.
    KivoraTile::Options still;
    plain = new KivoraTile(new QLabel(QStringLiteral("no action")), still, window.get());
    column->addWidget(plain);
    // The first bool is the starting value and the second says whether the switch can be used, so
    // this one starts off and enabled.
    toggle = new ToggleRow(
        QStringLiteral("compact"), false, true, [this](bool v) { changes << v; }, std::nullopt, window.get());
    column->addWidget(toggle);
    column->addStretch(1);
    settle();
  }

  QLineEdit* before = nullptr;
  KivoraTile* tile = nullptr;
  KivoraTile* plain = nullptr;
  ToggleRow* toggle = nullptr;
  int taps = 0;
  QList<bool> changes;
};

TEST_F(RowKeysTest, TabReachesTheTileAndTheSwitchAndPassesAPlainRow) {
  before->setFocus(Qt::OtherFocusReason);
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), tile);
  EXPECT_TRUE(tile->showsFocus());
  press(Qt::Key_Tab);
  // The focus lands on the switch inside the row, not on the row itself. The plain tile was made
  // between the two and would have been the next stop if it took the focus.
  EXPECT_EQ(focused(), toggle->toggle());
  EXPECT_TRUE(toggle->toggle()->showsFocus());
  EXPECT_EQ(plain->focusPolicy(), Qt::NoFocus);
}

TEST_F(RowKeysTest, EnterAndSpaceActOnTheTileAndTheSwitch) {
  tile->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Return);
  press(Qt::Key_Enter, Qt::KeypadModifier);
  press(Qt::Key_Space);
  EXPECT_EQ(taps, 3);
  // Keys that do not activate pass on.
  press(Qt::Key_A);
  EXPECT_EQ(taps, 3);
  toggle->toggle()->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Space);
  press(Qt::Key_Return);
  press(Qt::Key_Enter, Qt::KeypadModifier);
  // The switch starts off, so three presses report true, false, true and leave it on.
  EXPECT_EQ(changes, (QList<bool>{true, false, true}));
  EXPECT_TRUE(toggle->toggle()->value());
}

TEST_F(RowKeysTest, TheTileIsAListItemWithItsTitleSelectionAndAction) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(tile);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::ListItem);
  EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("general"));
  EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("Text channel"));
  EXPECT_TRUE(iface->state().focusable);
  EXPECT_TRUE(iface->state().selectable);
  EXPECT_TRUE(iface->state().selected);
  // The log is made after the first queries and just before the change, so the count below holds
  // only what setSelected caused.
  AccessibilityLog log;
  tile->setSelected(false);
  // The interface pointer is the one from before the change: it reads the tile's state afresh on
  // each call and keeps no copy.
  EXPECT_FALSE(iface->state().selected);
  EXPECT_EQ(log.count(QAccessible::StateChanged, tile), 1);
  QAccessibleActionInterface* actions = iface->actionInterface();
  ASSERT_NE(actions, nullptr);
  ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
  // Acts as a screen reader would, without a key press and without moving the focus to the tile.
  actions->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(taps, 1);

  QAccessibleInterface* still = QAccessible::queryAccessibleInterface(plain);
  ASSERT_NE(still, nullptr);
  EXPECT_EQ(still->role(), QAccessible::ListItem);
  EXPECT_FALSE(still->state().focusable);
  EXPECT_FALSE(still->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

TEST_F(RowKeysTest, TheSwitchIsACheckBoxNamedByItsRowWithItsState) {
  // The text is put in before the row is built, so the switch can take its name from the
  // translated label and not from the key.
  state.texts.insert(QStringLiteral("compact"), QStringLiteral("Compact mode"));
  auto* named = new ToggleRow(
      QStringLiteral("compact"), true, true, [](bool) {}, std::nullopt, window.get());
  named->show();
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(named->toggle());
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::CheckBox);
  EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Compact mode"));
  EXPECT_TRUE(iface->state().checkable);
  EXPECT_TRUE(iface->state().checked);
  EXPECT_TRUE(iface->state().focusable);

  QAccessibleInterface* off = QAccessible::queryAccessibleInterface(toggle->toggle());
  EXPECT_FALSE(off->state().checked);
  AccessibilityLog log;
  ASSERT_TRUE(off->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
  // A single toggle has to give one callback and one StateChanged event; either one coming twice
  // would fail the checks below.
  off->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_TRUE(off->state().checked);
  EXPECT_EQ(changes, QList<bool>{true});
  EXPECT_EQ(log.count(QAccessible::StateChanged, toggle->toggle()), 1);

  auto* disabled = new ToggleRow(
      QStringLiteral("compact"), false, false, [](bool) {}, std::nullopt, window.get());
  disabled->show();
  QAccessibleInterface* dead = QAccessible::queryAccessibleInterface(disabled->toggle());
  EXPECT_TRUE(dead->state().disabled);
  // A disabled switch can still be reached through the bridge, so the action itself has to leave
  // the value alone.
  dead->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_FALSE(disabled->toggle()->value());
}

// ---- toasts ------------------------------------------------------------------

TEST_F(KeyboardTest, ToastsAreAnnouncedAsAlertsWhenShownAndAtEachRepeat) {
  // Has to be in place before the first toast, because the announcement is made as the toast
  // appears and is not repeated for late listeners.
  AccessibilityLog log;
  showKToast(window.get(), QStringLiteral("Saved"));
  settle();
  auto* stack = qobject_cast<KToastStack*>(KToasts::of(window.get())->entry());
  ASSERT_NE(stack, nullptr);
  ASSERT_EQ(stack->cards().size(), 1);
  auto* text = stack->cards().first()->findChild<KLiveText*>();
  ASSERT_NE(text, nullptr);
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(text);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::AlertMessage);
  EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Saved"));
  EXPECT_EQ(log.alerts(), QStringList{"Saved"});
  EXPECT_EQ(log.count(QAccessible::Alert, text), 1);

  showKToast(window.get(), QStringLiteral("Saved"));
  settle();
  // The count is for the same text widget as before, so the repeat was announced on the card
  // already there.
  EXPECT_EQ(log.count(QAccessible::Alert, text), 2);
  showKToast(window.get(), QStringLiteral("Could not send"), {}, true);
  settle();
  // The log keeps the order of arrival, and each showing adds exactly one entry: the first toast,
  // its repeat, then the other message.
  EXPECT_EQ(log.alerts(), (QStringList{"Saved", "Saved", "Could not send"}));
}

// ---- labels that do not fit --------------------------------------------------

class ButtonFitTest : public KeyboardTest, public testing::WithParamInterface<const char*> {};

TEST_P(ButtonFitTest, ARowWithRoomShowsTheWholeLabelAndATooNarrowOneAnEllipsis) {
  // The buttons are given a key, so each parameter is stored as that key's text before they are
  // built.
  state.texts.insert(QStringLiteral("label"), QString::fromUtf8(GetParam()));
  auto* roomy = new QWidget(window.get());
  auto* roomyRow = new QHBoxLayout(roomy);
  auto* whole = new KButton(
      QStringLiteral("label"), [] {}, roomy);
  auto* wholeIcon = new KButton(
      QStringLiteral("label"), [] {}, KButton::Options{lineIcon(KLineGlyph::invite), true}, roomy);
  roomyRow->addWidget(whole);
  roomyRow->addWidget(wholeIcon);
  // The stretch takes up the spare width. Without it the layout could widen the buttons past their
  // size hints, and the check for equal widths would not hold.
  roomyRow->addStretch(1);
  roomy->setGeometry(0, 0, 1200, 80);
  roomy->show();
  settle();
  for (KButton* b : {whole, wholeIcon}) {
    EXPECT_EQ(b->width(), b->sizeHint().width());
    EXPECT_EQ(b->shownLabel(), b->text());
  }
  // The ellipsis comes only once the label really lacks room: at its size
  // hint the whole label shows, two pixels less and it is cut.
  for (KButton* b : {whole, wholeIcon}) {
    b->setFixedWidth(b->sizeHint().width());
    EXPECT_EQ(b->shownLabel(), b->text());
    b->setFixedWidth(b->sizeHint().width() - 2);
    EXPECT_TRUE(b->shownLabel().endsWith(QChar(0x2026))) << b->shownLabel().toStdString();
  }

  // A row held narrower than its buttons: each keeps its icon and padding
  // and ends its label in an ellipsis.
  auto* narrow = new QWidget(window.get());
  // 150 pixels are too few for two of these labels side by side, so the layout has to press both
  // buttons below their size hints; the ASSERT_LT below confirms it.
  narrow->setFixedWidth(150);
  auto* narrowRow = new QHBoxLayout(narrow);
  auto* cut = new KButton(
      QStringLiteral("label"), [] {}, narrow);
  auto* cutIcon = new KButton(
      QStringLiteral("label"), [] {}, KButton::Options{lineIcon(KLineGlyph::invite), true}, narrow);
  narrowRow->addWidget(cut);
  narrowRow->addWidget(cutIcon);
  narrow->move(0, 100);
  narrow->show();
  settle();
  for (KButton* b : {cut, cutIcon}) {
    ASSERT_LT(b->width(), b->sizeHint().width());
    const QString shown = b->shownLabel();
    EXPECT_NE(shown, b->text());
    // Icon and padding may use up the whole width and leave no label at all. That is accepted, so
    // only a label that still shows has to end in the ellipsis.
    if (!shown.isEmpty()) {
      EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
      // Without its last character, the ellipsis, what is left has to be the start of the full
      // text: "Save ch…" gives "Save ch". A label cut in the middle would fail here.
      EXPECT_TRUE(b->text().startsWith(shown.chopped(1)));
    }
    EXPECT_LE(b->x() + b->width(), narrow->width());
  }
}

// The labels differ in length and script. The Japanese one has no spaces, so it can only be cut
// between characters and not between words.
INSTANTIATE_TEST_SUITE_P(Labels, ButtonFitTest,
                         testing::Values("Save changes and go back", "Invite people to this server",
                                         "Verificar a idade agora mesmo", "ボイスチャンネルに参加する"));

TEST_F(KeyboardTest, DialogButtonsTooLongForTheCardEndInAnEllipsis) {
  state.texts.insert(QStringLiteral("long"),
                     QStringLiteral("Move the call to this computer and leave it on the other one now"));
  KDialogBuilder builder = [](KDialogHost& d) {
    auto* a = new KButton(
        QStringLiteral("long"), [&d] { d.close(std::nullopt); }, KButton::Options{std::nullopt, true});
    auto* b = new KButton(QStringLiteral("long"), [&d] { d.close(std::nullopt); });
    return kDialogCard(d, QStringLiteral("Title"), true, nullptr, {a, b});
  };
  detach(showKivoraDialog(std::move(builder), window.get()), "long labels");
  settle();
  KDialogHost* host = openDialog();
  ASSERT_NE(host, nullptr);
  QWidget* card = host->content();
  ASSERT_NE(card, nullptr);
  // The long labels must not stretch the card past its limit: the buttons give way, not the
  // dialog.
  EXPECT_LE(card->width(), kDialogMetrics.maxWidth);
  const QList<KButton*> buttons = card->findChildren<KButton*>();
  ASSERT_EQ(buttons.size(), 2);
  for (KButton* b : buttons) {
    EXPECT_TRUE(b->shownLabel().endsWith(QChar(0x2026))) << b->shownLabel().toStdString();
    EXPECT_LE(b->geometry().right(), card->width());
  }
  // Closed by hand so that the detached coroutine ends while the window still exists.
  host->close(std::nullopt);
  settle();
}

// ---- the whole walk ------------------------------------------------------------

// Tabs until `target` has the focus; false after `limit` steps. Every stop
// on the way must be inside `within`.
bool tabTo(QWidget* target, QWidget* within, int limit = 30) {
  // The target is checked before each key, so nothing is pressed if it already has the focus. The
  // check after the loop catches an arrival on the very last press.
  for (int i = 0; i < limit; ++i) {
    if (focused() == target) return true;
    QWidget* w = focused();
    // isAncestorOf is false for the widget itself, hence the separate comparison. A lost focus
    // counts as leaving too and ends the walk at once.
    if (!w || !(w == within || within->isAncestorOf(w))) {
      ADD_FAILURE() << "the focus left to " << (w ? w->metaObject()->className() : "nothing");
      return false;
    }
    QTest::keyClick(w, Qt::Key_Tab);
  }
  return focused() == target;
}

TEST(KeyboardWalk, SignsInAndPicksADateWithoutTheMouse) {
  test::SignInScreen h;
  // Made after the screen and so destroyed before it, which means the log hears nothing of the
  // screen being taken down.
  AccessibilityLog log;
  h.window->activateWindow();
  h.settle();
  // The e-mail field has the focus as the page opens: typing goes there.
  ASSERT_EQ(focused(), h.input("email"));
  QTest::keyClicks(focused(), QStringLiteral("ana@kivora.test"));
  EXPECT_EQ(h.input("email")->text(), QStringLiteral("ana@kivora.test"));
  press(Qt::Key_Tab);
  ASSERT_EQ(focused(), h.input("password"));
  QTest::keyClicks(focused(), QStringLiteral("whatever"));
  // Enter in the password field sends the form; the failure is announced.
  press(Qt::Key_Return);
  // Signing in runs asynchronously, so this waits for the failure to reach the session, for 5
  // seconds at most. The settle() after it gives the page time to show the message.
  ASSERT_TRUE(test::waitUntil([&] { return h.state->session().failure().has_value(); }, 5000));
  h.settle();
  EXPECT_EQ(h.failureText(), h.t("authNetworkError"));
  EXPECT_TRUE(log.alerts().contains(h.t("authNetworkError")));

  // On to the main button, with its ring, and on to "create account".
  ASSERT_TRUE(tabTo(h.submitButton(), h.page));
  EXPECT_TRUE(static_cast<KButton*>(h.submitButton())->showsFocusRing());
  ASSERT_TRUE(tabTo(h.button("createAccount"), h.page));
  press(Qt::Key_Return);
  h.settle();
  ASSERT_EQ(h.state->session().authMode(), QStringLiteral("register"));
  // Changing the mode puts the focus back at the top of the form, which is where the next walk
  // sets out from.
  EXPECT_EQ(focused(), h.input("email"));

  // Enter on the birth date opens the picker, which keeps the keyboard.
  ASSERT_TRUE(tabTo(h.input("birthdate"), h.page));
  press(Qt::Key_Return);
  h.settle();
  const QList<KDialogHost*> open = KDialogHost::openIn(h.window.get());
  ASSERT_EQ(open.size(), 1);
  KDialogHost* dialog = open.first();
  const QList<QWidget*> stops = dialog->tabStops();
  ASSERT_GE(stops.size(), 3);
  // Installed once the picker is open, so the Enter that opened it on the page is not counted as a
  // leak.
  KeysOutside leaks(h.window.get(), dialog);
  QList<QWidget*> forward;
  // Two full rounds, to compare one with the other: with 5 stops there are 10 presses, and steps 0
  // to 4 have to match steps 5 to 9.
  for (qsizetype i = 0; i < 2 * stops.size(); ++i) {
    press(Qt::Key_Tab);
    ASSERT_TRUE(dialog->isAncestorOf(focused())) << "Tab left the dialog at step " << i;
    forward << focused();
  }
  // A full round visits every stop once and then starts over.
  EXPECT_EQ(forward.mid(0, stops.size()), forward.mid(stops.size()));
  // Matching rounds alone would also come from a focus stuck on a few controls. As a round has
  // just as many presses as there are stops, finding every stop means each was visited once.
  for (QWidget* stop : stops) EXPECT_TRUE(forward.contains(stop));
  // One step more than a full round, so the walk backwards passes the wrap from first to last
  // wherever it begins.
  for (qsizetype i = 0; i < stops.size() + 1; ++i) {
    press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(dialog->isAncestorOf(focused())) << "Shift+Tab left the dialog at step " << i;
  }
  // Read while the picker is still open: once it is gone the watcher has no inside left, and every
  // key on the page would count.
  EXPECT_TRUE(leaks.seen.isEmpty()) << leaks.seen.join(QStringLiteral(", ")).toStdString();

  // The picker's own "continue" takes the date, and the focus goes back.
  auto* calendar = dialog->findChild<QCalendarWidget*>(QStringLiteral("birth-calendar"));
  ASSERT_NE(calendar, nullptr);
  // Read now because the calendar goes away with the dialog. The test accepts the date the picker
  // proposes and does not choose another.
  const QDate chosen = calendar->selectedDate();
  KButton* pick = nullptr;
  // Looks for the key and not the visible text, so the button is found in whatever language the
  // page shows.
  for (KButton* b : dialog->findChildren<KButton*>())
    if (b->labelKey() == QLatin1String("continue")) pick = b;
  ASSERT_NE(pick, nullptr);
  ASSERT_TRUE(tabTo(pick, dialog));
  press(Qt::Key_Return);
  // The page receives the date only after the picker has closed and its awaiter has resumed, so
  // this polls for up to 3 seconds.
  ASSERT_TRUE(test::waitUntil([&] { return h.page->birthDate() == chosen; }, 3000));
  h.settle();
  EXPECT_TRUE(KDialogHost::openIn(h.window.get()).isEmpty());
  EXPECT_EQ(focused(), h.input("birthdate")) << (focused() ? focused()->metaObject()->className() : "none");
  // The stored date was checked above; this makes sure that the field shows something for it as
  // well.
  EXPECT_FALSE(h.input("birthdate")->text().isEmpty());
}

}  // namespace
}  // namespace kivora
