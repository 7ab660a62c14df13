// The mosaic on screen: the grid, the focused view, the keyboard walk and
// Escape, cards that keep their content, and the fullscreen layer that
// follows the tiles, shows the ended text and always restores the window.
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

#include "data/pending.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/call/call_fullscreen.h"
#include "ui/call/call_mosaic.h"
#include "ui/call/call_overlay_button.h"

namespace kivora::test {
namespace {

// Runs the mosaic in a real window and looks at it from outside, through card keys, object names
// and focus. The fixture makes tiles whose content is a label naming tile and slot, and a
// fullscreen callback that records its calls and can be told to fail. A mosaic key names the slot
// and the tile, so mosaic-grid-1 becomes mosaic-main-1 once tile 1 is focused. Changes are
// followed by settle() before the cards are read. The fullscreen layer lives apart from the
// mosaic, and its task stays open until the layer closes.
MosaicLabels mosaicLabels() {
  return {QStringLiteral("Grid"), QStringLiteral("Full screen"), QStringLiteral("Exit full screen"),
          QStringLiteral("Ended")};
}

class CallMosaicTest : public KitTest {
 protected:
  // The window calls in order, as on:id and off:id. Tests compare the whole list, so a missing
  // restore or a doubled call shows up.
  std::vector<QString> fullscreenCalls;
  // Read when the callback runs, so it has to be set before fullscreen is requested.
  bool failEntering = false;

  MosaicTile tile(const QString& id, MosaicKind kind = MosaicKind::camera, bool speaking = false) {
    MosaicTile t;
    t.id = id;
    t.label = QStringLiteral("Tile ") + id;
    t.kind = kind;
    t.speaking = speaking;
    t.allowFullscreen = true;
    // The text tells which slot the content was built for, for example 1@fullscreen, so a test can
    // tell a fresh build from a moved widget. The id is copied because the builder outlives this
    // call.
    t.builder = [id](MosaicSlot slot) -> QWidget* {
      auto* w = new QLabel(id + u'@' + mosaicSlotName(slot));
      w->setObjectName(QStringLiteral("content-") + id);
      return w;
    };
    return t;
  }
  std::vector<MosaicTile> tiles(int n) {
    std::vector<MosaicTile> out;
    // Ids count from 1, so tile 1 is at index 0 of the list.
    for (int i = 0; i < n; ++i) out.push_back(tile(QString::number(i + 1)));
    return out;
  }
  CallMosaic* mosaic(std::vector<MosaicTile> list, QSize size = QSize(1000, 600)) {
    auto* m = new CallMosaic(std::move(list), mosaicLabels(), QColor(Qt::green), false,
                             [this](bool on, MosaicTile t) -> QCoro::Task<void> {
                               // Recorded before the failure is thrown, so a failed attempt to
                               // enter still appears in the list.
                               fullscreenCalls.push_back((on ? QStringLiteral("on:") : QStringLiteral("off:")) + t.id);
                               if (on && failEntering) throw std::runtime_error("window gone");
                               // This makes the lambda a coroutine. The exception above therefore
                               // ends up in the task and is not thrown at the caller.
                               co_return;
                             },
                             window.get());
    // The size is set before showing, and no layout is involved, so the first grid is worked out
    // for exactly this box. Settling lets the cards be in place when the caller gets the mosaic.
    m->setGeometry(QRect(QPoint(0, 0), size));
    m->show();
    settle();
    return m;
  }
  static QStringList keys(const CallMosaic* m) {
    QStringList out;
    for (MosaicCard* c : m->cards()) out << c->key();
    return out;
  }
};

TEST_F(CallMosaicTest, GridLaysOutTheTilesCentred) {
  CallMosaic* m = mosaic(tiles(4));
  // Two columns share 1000 px less one gap of 8: 992 / 2 = 496. At 16:9 that is 279 high, and the
  // rows start at (600 - 566) / 2 = 17.
  EXPECT_EQ(m->lastGrid(), (MosaicGrid{2, 496}));
  ASSERT_EQ(m->cards().size(), 4u);
  const QRect first = m->cards()[0]->geometry();
  EXPECT_EQ(first.size(), QSize(496, 279));
  // Two rows of 279 and a gap of 8, centred in 600.
  EXPECT_EQ(first.top(), (600 - (2 * 279 + 8)) / 2);
  EXPECT_EQ(m->cards()[1]->geometry().left(), first.left() + 496 + 8);
  EXPECT_EQ(keys(m).first(), QStringLiteral("mosaic-grid-1"));
  EXPECT_NE(m->findChild<QScrollArea*>(QStringLiteral("call-mosaic-scroll")), nullptr);
}

TEST_F(CallMosaicTest, EmptyGridFillsTheView) {
  CallMosaic* m = mosaic({});
  EXPECT_TRUE(m->cards().empty());
  // With no tiles there are no rows to give a height, so the grid has to take the 600 of the view.
  EXPECT_EQ(m->findChild<QWidget*>(QStringLiteral("call-mosaic-grid"))->height(), 600);
}

TEST_F(CallMosaicTest, TapFocusesAndEscapeReturnsToTheGrid) {
  CallMosaic* m = mosaic(tiles(3));
  QTest::mouseClick(m->card(QStringLiteral("mosaic-grid-2")), Qt::LeftButton);
  settle();
  ASSERT_EQ(m->focusedId(), QStringLiteral("2"));
  // The focused tile comes first, and the others follow in their given order.
  EXPECT_EQ(keys(m), (QStringList{QStringLiteral("mosaic-main-2"), QStringLiteral("mosaic-strip-1"),
                                  QStringLiteral("mosaic-strip-3")}));
  // The main card has no tap action and no Tab stop; its overlay has the
  // fullscreen and back buttons.
  EXPECT_FALSE(m->card(QStringLiteral("mosaic-main-2"))->tappable());
  EXPECT_NE(m->findChild<CallOverlayButton*>(QStringLiteral("fullscreen-2")), nullptr);
  EXPECT_NE(m->findChild<CallOverlayButton*>(QStringLiteral("mosaic-back-to-grid")), nullptr);
  // A strip tile replaces the focused one.
  QTest::mouseClick(m->card(QStringLiteral("mosaic-strip-3")), Qt::LeftButton);
  settle();
  EXPECT_EQ(m->focusedId(), QStringLiteral("3"));
  QTest::keyClick(m, Qt::Key_Escape);
  settle();
  EXPECT_FALSE(m->focusedId().has_value());
  EXPECT_EQ(m->cards().size(), 3u);
}

TEST_F(CallMosaicTest, EscapeInTheGridIsLeftAlone) {
  CallMosaic* m = mosaic(tiles(2));
  // The event is made here and not by keyClick() so that its accepted flag can be read afterwards.
  // An ignored key can go on to the parents, which may have their own use for Escape.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(m, &esc);
  EXPECT_FALSE(esc.isAccepted());
}

TEST_F(CallMosaicTest, BackButtonReturnsToTheGrid) {
  CallMosaic* m = mosaic(tiles(2));
  m->focus(QStringLiteral("1"));
  settle();
  QTest::mouseClick(m->findChild<CallOverlayButton*>(QStringLiteral("mosaic-back-to-grid")), Qt::LeftButton);
  settle();
  EXPECT_FALSE(m->focusedId().has_value());
}

TEST_F(CallMosaicTest, KeyboardWalksTheCards) {
  CallMosaic* m = mosaic(tiles(4));
  // A widget has keyboard focus only while its window is active, so the window is activated before
  // hasFocus() is asked.
  window->activateWindow();
  settle();
  MosaicCard* first = m->card(QStringLiteral("mosaic-grid-1"));
  first->setFocus(Qt::TabFocusReason);
  settle();
  ASSERT_TRUE(first->hasFocus());
  // Right moves along the row, Down by a row of two.
  QTest::keyClick(first, Qt::Key_Right);
  // With four tiles in two columns, Right goes from 1 to 2, and Down from 2 lands on 4, the card
  // below it.
  EXPECT_TRUE(m->card(QStringLiteral("mosaic-grid-2"))->hasFocus());
  QTest::keyClick(m->card(QStringLiteral("mosaic-grid-2")), Qt::Key_Down);
  EXPECT_TRUE(m->card(QStringLiteral("mosaic-grid-4"))->hasFocus());
  // Tab reaches the next card, Enter focuses it.
  MosaicCard* third = m->card(QStringLiteral("mosaic-grid-3"));
  third->setFocus(Qt::TabFocusReason);
  QTest::keyClick(third, Qt::Key_Return);
  settle();
  EXPECT_EQ(m->focusedId(), QStringLiteral("3"));
  // The mosaic takes the focus, so Escape reaches it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  settle();
  EXPECT_FALSE(m->focusedId().has_value());
  m->card(QStringLiteral("mosaic-grid-1"))->setFocus(Qt::TabFocusReason);
  QTest::keyClick(m->card(QStringLiteral("mosaic-grid-1")), Qt::Key_Space);
  settle();
  EXPECT_EQ(m->focusedId(), QStringLiteral("1"));
}

TEST_F(CallMosaicTest, FocusRingOnlyOnKeyboardFocus) {
  CallMosaic* m = mosaic(tiles(2));
  MosaicCard* card = m->card(QStringLiteral("mosaic-grid-1"));
  card->setFocus(Qt::MouseFocusReason);
  settle();
  EXPECT_FALSE(card->focusHighlight());
  // Focusing a widget that already has the focus sends no new focus event. It is cleared first so
  // that the Tab reason reaches the card.
  card->clearFocus();
  card->setFocus(Qt::TabFocusReason);
  settle();
  EXPECT_TRUE(card->focusHighlight());
}

TEST_F(CallMosaicTest, TappableCardsAreButtonsNamedByTheirLabel) {
  CallMosaic* m = mosaic(tiles(2));
  MosaicCard* card = m->card(QStringLiteral("mosaic-grid-1"));
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(card);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Button);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Tile 1"));
  // Strong focus takes both Tab and a click.
  EXPECT_EQ(card->focusPolicy(), Qt::StrongFocus);
}

TEST_F(CallMosaicTest, ScreenTilesNeverShowTheSpeakingRing) {
  CallMosaic* m = mosaic({tile(QStringLiteral("a"), MosaicKind::screen, true),
                          tile(QStringLiteral("b"), MosaicKind::camera, true)});
  // Both tiles are marked as speaking and differ just in kind, so the kind alone must hold the
  // ring back.
  EXPECT_FALSE(m->card(QStringLiteral("mosaic-grid-a"))->ring());
  EXPECT_TRUE(m->card(QStringLiteral("mosaic-grid-b"))->ring());
}

TEST_F(CallMosaicTest, NewTilesKeepTheCardsAndTheirContent) {
  CallMosaic* m = mosaic(tiles(3));
  QWidget* content = m->card(QStringLiteral("mosaic-grid-1"))->content();
  std::vector<MosaicTile> next = tiles(3);
  next[0].speaking = true;
  // Set twice to show that repeated updates don't rebuild either. The same content pointer and a
  // build count of 1 mean a running video would not restart, while the speaking ring still follows
  // the new tile.
  m->setTiles(next);
  m->setTiles(next);
  settle();
  EXPECT_EQ(m->card(QStringLiteral("mosaic-grid-1"))->content(), content);
  EXPECT_EQ(m->builds(QStringLiteral("mosaic-grid-1")), 1);
  EXPECT_TRUE(m->card(QStringLiteral("mosaic-grid-1"))->ring());
}

TEST_F(CallMosaicTest, RemovingTheFocusedTileReturnsToTheGrid) {
  CallMosaic* m = mosaic(tiles(3));
  m->focus(QStringLiteral("2"));
  std::vector<MosaicTile> rest = tiles(3);
  // Takes out the tile with id 2, which is the focused one.
  rest.erase(rest.begin() + 1);
  m->setTiles(rest);
  settle();
  EXPECT_FALSE(m->focusedId().has_value());
  EXPECT_EQ(keys(m), (QStringList{QStringLiteral("mosaic-grid-1"), QStringLiteral("mosaic-grid-3")}));
}

// The fullscreen layer of one tile, over the mosaic.
class MosaicFullscreenTest : public CallMosaicTest {};

TEST_F(MosaicFullscreenTest, FullscreenShowsTheTileAloneAndTheSourceCardTurnsBlack) {
  CallMosaic* m = mosaic(tiles(2));
  // The button used below sits on the main card's overlay, so the tile has to be focused first.
  m->focus(QStringLiteral("1"));
  settle();
  QTest::mouseClick(m->findChild<CallOverlayButton*>(QStringLiteral("fullscreen-1")), Qt::LeftButton);
  settle();
  MosaicFullscreen* view = m->fullscreenView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->objectName(), QStringLiteral("call-mosaic-fullscreen"));
  EXPECT_EQ(view->geometry(), window->rect());
  EXPECT_TRUE(view->hasFocus());
  ASSERT_NE(view->content(), nullptr);
  // The layer asks the builder for new content in the fullscreen slot; it doesn't move the card's
  // widget.
  EXPECT_EQ(qobject_cast<QLabel*>(view->content())->text(), QStringLiteral("1@fullscreen"));
  // Never drawn twice: the card behind is black.
  EXPECT_TRUE(m->card(QStringLiteral("mosaic-main-1"))->blackedOut());
  // The card gives up its content while the layer is open, so two widgets don't show the same
  // stream.
  EXPECT_EQ(m->card(QStringLiteral("mosaic-main-1"))->content(), nullptr);
  EXPECT_EQ(fullscreenCalls, std::vector<QString>{QStringLiteral("on:1")});
  // Escape closes the layer and restores the window; the focused view stays.
  QTest::keyClick(view, Qt::Key_Escape);
  settle();
  // Leaving passes the same tile to the callback as entering did.
  EXPECT_EQ(fullscreenCalls, (std::vector<QString>{QStringLiteral("on:1"), QStringLiteral("off:1")}));
  EXPECT_FALSE(m->fullscreenId().has_value());
  EXPECT_EQ(m->focusedId(), QStringLiteral("1"));
  EXPECT_FALSE(m->card(QStringLiteral("mosaic-main-1"))->blackedOut());
}

TEST_F(MosaicFullscreenTest, EscapeWithAModifierDoesNotClose) {
  CallMosaic* m = mosaic(tiles(1));
  // The task finishes when the layer closes, so open.done() tells whether the key closed it.
  Pending<void> open(m->fullscreen(QStringLiteral("1")));
  settle();
  MosaicFullscreen* view = m->fullscreenView();
  ASSERT_NE(view, nullptr);
  QTest::keyClick(view, Qt::Key_Escape, Qt::ShiftModifier);
  settle();
  EXPECT_FALSE(open.done());
  // A held key's repeat still closes it.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
  QCoreApplication::sendEvent(view, &repeat);
  settle();
  EXPECT_TRUE(open.done());
}

TEST_F(MosaicFullscreenTest, FullscreenTileGoneShowsTheEndedText) {
  CallMosaic* m = mosaic(tiles(2));
  Pending<void> open(m->fullscreen(QStringLiteral("2")));
  settle();
  MosaicFullscreen* view = m->fullscreenView();
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->ended());
  // Keeps tile 1 and drops tile 2, the one on display.
  m->setTiles(tiles(1));
  // The layer follows after this turn of the event loop.
  EXPECT_FALSE(view->ended());
  // Advancing by zero runs what was queued with no delay, without letting other time pass.
  state.fakeClock.advance(0);
  settle();
  EXPECT_TRUE(view->ended());
  EXPECT_TRUE(view->endedLabel()->isVisible());
  EXPECT_EQ(view->endedLabel()->text(), QStringLiteral("Ended"));
  QTest::mouseClick(view->exitButton(), Qt::LeftButton);
  settle();
  // The ended text leaves the layer open; the task finishes once the user leaves it.
  EXPECT_TRUE(open.done());
}

TEST_F(MosaicFullscreenTest, MosaicDisposedEmptiesTheList) {
  CallMosaic* m = mosaic(tiles(2));
  Pending<void> open(m->fullscreen(QStringLiteral("1")));
  settle();
  // The layer isn't a child of the mosaic and must survive its deletion. The QPointer would turn
  // null if it were destroyed as well.
  QPointer<MosaicFullscreen> view = m->fullscreenView();
  ASSERT_TRUE(view);
  delete m;
  settle();
  ASSERT_TRUE(view);
  // Losing the mosaic is handled like losing the tiles: the layer learns of it on the next turn
  // and then shows the ended text.
  EXPECT_FALSE(view->ended());
  state.fakeClock.advance(0);
  settle();
  EXPECT_TRUE(view->ended());
  view->close();
  settle();
  EXPECT_TRUE(open.done());
  // The window was still restored.
  EXPECT_EQ(fullscreenCalls.back(), QStringLiteral("off:1"));
}

TEST_F(MosaicFullscreenTest, FailingOnFullscreenStillRestores) {
  failEntering = true;
  CallMosaic* m = mosaic(tiles(2));
  Pending<void> open(m->fullscreen(QStringLiteral("1")));
  settle();
  ASSERT_TRUE(open.done());
  EXPECT_TRUE(open.failed());
  // The window may have changed before the failure, so off is called even though on did not
  // succeed. The error still reaches the caller, and the mosaic is left as if nothing had been
  // opened.
  EXPECT_EQ(fullscreenCalls, (std::vector<QString>{QStringLiteral("on:1"), QStringLiteral("off:1")}));
  EXPECT_FALSE(m->fullscreenId().has_value());
  EXPECT_EQ(m->fullscreenView(), nullptr);
  EXPECT_FALSE(m->card(QStringLiteral("mosaic-grid-1"))->blackedOut());
}

TEST_F(MosaicFullscreenTest, SecondFullscreenOrUnknownTileDoesNothing) {
  std::vector<MosaicTile> list = tiles(2);
  // Tile 2 exists but doesn't allow fullscreen, so it is refused in the same quiet way as the
  // unknown id 9.
  list[1].allowFullscreen = false;
  CallMosaic* m = mosaic(list);
  Pending<void> none(m->fullscreen(QStringLiteral("9")));
  Pending<void> refused(m->fullscreen(QStringLiteral("2")));
  EXPECT_TRUE(none.done());
  EXPECT_TRUE(refused.done());
  Pending<void> open(m->fullscreen(QStringLiteral("1")));
  settle();
  // A request made while a layer is open ends at once and doesn't call the window again, so the
  // list below still has a single entry.
  Pending<void> again(m->fullscreen(QStringLiteral("1")));
  EXPECT_TRUE(again.done());
  EXPECT_EQ(fullscreenCalls, std::vector<QString>{QStringLiteral("on:1")});
  // Closing the layer ends the first request, which the second one has left untouched.
  m->fullscreenView()->close();
  settle();
  EXPECT_TRUE(open.done());
}

}  // namespace
}  // namespace kivora::test
