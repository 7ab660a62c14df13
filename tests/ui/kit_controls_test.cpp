/*
 * Drives fields, buttons, toggle and choice rows, pointer motion, a list that builds rows on
 * demand and a wrapping layout, and compares what they show with what they report. Tests build on
 * KitTest: its window parents the controls, state.texts holds the translations and state.fakeClock
 * moves animations without waiting. The usual path is to create a control, show it, send it
 * events, then read its accessors and the values its callbacks stored in locals. Layout results of
 * the lazy list are read after settle(), except where a test shows that a call acts at once. The
 * application style sheet and the reduce-motion flag are shared by the whole process, so the tests
 * that set them put them back.
 */
#include <QComboBox>
#include <QLabel>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include "support/fixtures/widget_fixture.h"
#include "ui/design/kivora_style.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/kit/micro_motion.h"
#include "ui/layout/layout_controls.h"

namespace kivora {
namespace {

using test::KitTest;

// Types text the way a keyboard does, one key event per character (also
// characters QTest has no key for).
void type(QWidget* w, const QString& text) {
  // The key code is 0, so the character travels only in the event's text, which is what Qt's text
  // inputs insert. sendEvent() returns after the widget has handled the event, so a caller can
  // check the result at once. The loop walks UTF-16 units, so a character outside the basic plane
  // would arrive as two halves.
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(w, &release);
  }
}

// Counts after trimming, so five spaces count as 0 and fail, while "abc" is just long enough. An
// empty optional means the text is valid.
std::optional<QString> atLeastThree(const QString& v) {
  if (v.trimmed().size() < 3) return QStringLiteral("too short");
  return std::nullopt;
}

// The typed text is UTF-8 and has to be read with fromUtf8(). An empty error means the field must
// accept the text.
struct ValidationCase {
  const char* name;
  const char* typed;
  std::optional<QString> error;
};

class FieldValidationTest : public KitTest, public testing::WithParamInterface<ValidationCase> {};

TEST_P(FieldValidationTest, ShowsTheValidatorsAnswer) {
  const ValidationCase& c = GetParam();
  // The controller and the field are both children of the window, so the test deletes neither.
  auto* controller = new KTextController(QString(), window.get());
  KField::Options o;
  o.validator = atLeastThree;
  auto* field = new KField(QStringLiteral("displayName"), controller, o, window.get());
  field->show();
  // input() returns a plain widget whose class depends on the options. The assertion stops the
  // test here, before a null pointer could be used below.
  auto* line = qobject_cast<QLineEdit*>(field->input());
  ASSERT_NE(line, nullptr);
  line->setFocus();
  type(line, QString::fromUtf8(c.typed));
  EXPECT_EQ(controller->text(), QString::fromUtf8(c.typed));
  // validate() returns true for valid text, the opposite of "has an error", hence the negation. It
  // runs before errorText() is read, so the message belongs to the text just typed.
  EXPECT_EQ(field->validate(), !c.error.has_value());
  EXPECT_EQ(field->errorText(), c.error);
  // The error shows under the field, and goes once the text is valid.
  QStringList shown;
  // Only visible labels count, because a hidden error label may still hold its text.
  for (QLabel* l : field->findChildren<QLabel*>())
    if (l->isVisible()) shown << l->text();
  EXPECT_EQ(shown.contains(QStringLiteral("too short")), c.error.has_value());
  // Replaces the whole text, so each case, whatever was typed, goes on from the same valid value.
  // The second validate() must then clear an error left by the first.
  line->setText(QStringLiteral("valid name"));
  EXPECT_TRUE(field->validate());
  EXPECT_FALSE(field->errorText().has_value());
}

// "blank" is long enough before trimming and fails only because of it, and "abc" sits exactly on
// the limit of three. "accented" shows that é survives both the UTF-8 conversion and the key
// events. The last argument names each test after its case, so the names must be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Inputs, FieldValidationTest,
                         testing::Values(ValidationCase{"empty", "", QStringLiteral("too short")},
                                         ValidationCase{"short", "ab", QStringLiteral("too short")},
                                         ValidationCase{"blank", "     ", QStringLiteral("too short")},
                                         ValidationCase{"enough", "abc", std::nullopt},
                                         ValidationCase{"accented", "José", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// The text is empty here, so validity comes from the missing validator and not from the content.
TEST_F(KitTest, FieldWithoutValidatorIsAlwaysValid) {
  auto* field = new KField(QStringLiteral("bio"), new KTextController(QString(), window.get()), {}, window.get());
  EXPECT_TRUE(field->validate());
  EXPECT_FALSE(field->errorText().has_value());
}

// The first two members are the options given to the field, the last two what it must make of
// them. They differ for a password with 4 lines, which still gets a single line.
struct PasswordCase {
  bool password;
  int lines;
  bool obscured;
  int maxLines;
};

class FieldPasswordTest : public KitTest, public testing::WithParamInterface<PasswordCase> {};

TEST_P(FieldPasswordTest, PasswordMasksTheTextOnOneLine) {
  const PasswordCase& c = GetParam();
  KField::Options o;
  o.password = c.password;
  o.lines = c.lines;
  auto* controller = new KTextController(QStringLiteral("hunter22"), window.get());
  auto* field = new KField(QStringLiteral("password"), controller, o, window.get());
  field->show();
  EXPECT_EQ(field->obscured(), c.obscured);
  EXPECT_EQ(field->maxLines(), c.maxLines);
  // Follows the resulting line count, not the requested one: a password asking for 4 lines has
  // maxLines() 1 and is not multi-line.
  EXPECT_EQ(field->multiLine(), c.maxLines > 1);
  // The controller keeps the real text in every case.
  EXPECT_EQ(field->text(), QStringLiteral("hunter22"));
  // displayText() is what the line edit paints, so it holds mask characters for a password, while
  // text() would return the real content and prove nothing about masking.
  if (auto* line = qobject_cast<QLineEdit*>(field->input())) {
    EXPECT_EQ(line->displayText().contains(QStringLiteral("hunter22")), !c.obscured);
    // The hint asks input methods not to store what is typed, for example in a prediction
    // dictionary.
    EXPECT_EQ(line->inputMethodHints().testFlag(Qt::ImhSensitiveData), c.password);
  } else {
    // Only the case without a password and with 4 lines gets here. QPlainTextEdit has no echo mode
    // to mask text with, so a password must never use it.
    EXPECT_FALSE(c.password);
    EXPECT_NE(qobject_cast<QPlainTextEdit*>(field->input()), nullptr);
  }
  // The password never ends up in the accessible name or the label.
  EXPECT_FALSE(field->input()->accessibleName().contains(QStringLiteral("hunter22")));
}

// Covers both flags with one line and with several. The second case is the conflict: masking wins
// over the requested 4 lines.
INSTANTIATE_TEST_SUITE_P(Shapes, FieldPasswordTest,
                         testing::Values(PasswordCase{true, 1, true, 1}, PasswordCase{true, 4, true, 1},
                                         PasswordCase{false, 1, false, 1}, PasswordCase{false, 4, false, 4}));

TEST_F(KitTest, FieldFormattersShapeWhatTheControllerKeeps) {
  KField::Options o;
  // The formatter's result replaces the edited text before the controller keeps it. After "A" is
  // stored, typing "b" gives "Ab", which becomes "AB".
  o.inputFormatters << [](const QString&, const QString& edited) { return edited.toUpper(); };
  QStringList changes;
  o.onChanged = [&](const QString& v) { changes << v; };
  auto* controller = new KTextController(QString(), window.get());
  auto* field = new KField(QStringLiteral("code"), controller, o, window.get());
  field->show();
  field->input()->setFocus();
  type(field->input(), QStringLiteral("ab"));
  EXPECT_EQ(controller->text(), QStringLiteral("AB"));
  // One report for each key, already formatted. A report of the raw text would show up here as "a"
  // or "Ab".
  EXPECT_EQ(changes, (QStringList{"A", "AB"}));
}

TEST_F(KitTest, ReadOnlyFieldKeepsItsText) {
  KField::Options o;
  o.readOnly = true;
  auto* controller = new KTextController(QStringLiteral("fixed"), window.get());
  auto* field = new KField(QStringLiteral("code"), controller, o, window.get());
  field->show();
  field->input()->setFocus();
  // The events go straight to the input, so it is the read-only option, not a missing focus, that
  // keeps the text.
  type(field->input(), QStringLiteral("zz"));
  EXPECT_EQ(controller->text(), QStringLiteral("fixed"));
}

TEST_F(KitTest, ButtonWithoutActionIsDisabledAndStillMoves) {
  auto* b = new KButton(QStringLiteral("save"), nullptr, window.get());
  b->show();
  // Having an action is what enables the button: it starts disabled with a null one, is enabled by
  // setOnPressed() with a callable and disabled again by a null one.
  EXPECT_FALSE(b->isEnabled());
  ASSERT_NE(b->motion(), nullptr);
  int presses = 0;
  b->setOnPressed([&] { ++presses; });
  EXPECT_TRUE(b->isEnabled());
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(presses, 1);
  b->setOnPressed(nullptr);
  // Qt drops mouse events for a disabled widget, so the count stays at 1 and the emptied callback
  // is not called.
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(presses, 1);
}

TEST_F(KitTest, IconWithoutActionIsADisabledButtonWithItsTooltip) {
  // "delete" is a key, not the text itself: the icon looks it up, and the accessible name below is
  // the translation. An icon has no visible text, so this name is what a screen reader can speak.
  state.texts.insert(QStringLiteral("delete"), QStringLiteral("Delete"));
  auto* icon = new KIcon(lineIcon(KLineGlyph::trash), QStringLiteral("delete"), nullptr, window.get());
  icon->show();
  EXPECT_FALSE(icon->isEnabled());
  EXPECT_EQ(icon->accessibleName(), QStringLiteral("Delete"));
  int presses = 0;
  icon->setOnPressed([&] { ++presses; });
  EXPECT_TRUE(icon->isEnabled());
  QTest::mouseClick(icon, Qt::LeftButton);
  EXPECT_EQ(presses, 1);
}

TEST_F(KitTest, DisabledRowsCannotBeChanged) {
  int toggles = 0;
  // The first flag is the value and the second says whether the row is enabled, so this row is on
  // and locked.
  auto* toggle = new ToggleRow(
      QStringLiteral("compact"), true, false, [&](bool) { ++toggles; }, std::nullopt, window.get());
  toggle->show();
  EXPECT_FALSE(toggle->toggle()->isEnabled());
  // The click must neither flip the value nor reach the callback, so both are checked.
  QTest::mouseClick(toggle->toggle(), Qt::LeftButton);
  EXPECT_TRUE(toggle->toggle()->value());
  EXPECT_EQ(toggles, 0);

  QStringList chosen;
  // Maps each stored value to the key of its text. The order counts, because the first entry is
  // the fallback for an unknown value.
  OrderedMap<QString, QString> options{{"en", "english"}, {"pt", "portuguese"}};
  // "xx" is not among the options. Falling back to "en" changes only what is shown: reporting it
  // would overwrite a stored value the user never touched.
  auto* choice = new ChoiceRow(
      QStringLiteral("language"), QStringLiteral("xx"), options, [&](const QString& v) { chosen << v; }, false,
      window.get());
  choice->show();
  EXPECT_FALSE(choice->combo()->isEnabled());
  // A value outside the options shows the first one, without a change.
  EXPECT_EQ(choice->selectedValue(), QStringLiteral("en"));
  EXPECT_TRUE(chosen.isEmpty());
}

TEST_F(KitTest, ChoiceItemsUseTheBuildersViewsWhereItGivesOne) {
  state.texts.insert(QStringLiteral("english"), QStringLiteral("English"));
  state.texts.insert(QStringLiteral("portuguese"), QStringLiteral("Portuguese"));
  OrderedMap<QString, QString> options{{"en", "english"}, {"pt", "portuguese"}};
  QStringList chosen;
  auto* choice = new ChoiceRow(
      QStringLiteral("language"), QStringLiteral("pt"), options, [&](const QString& v) { chosen << v; }, true,
      window.get());
  QStringList asked;
  // The builder runs for each option inside setItemBuilder(), which is why the calls can be
  // checked right after it. It receives the translated text, "en=English", and not the key
  // "english".
  choice->setItemBuilder([&](const QString& value, const QString& text) -> QWidget* {
    asked << value + QLatin1Char('=') + text;
    // A null result is allowed and leaves that option without a view of its own, so itemView(0) is
    // null below.
    if (value != QLatin1String("pt")) return nullptr;
    return new QLabel(QStringLiteral("custom ") + text);
  });
  EXPECT_EQ(asked, (QStringList{"en=English", "pt=Portuguese"}));
  EXPECT_EQ(choice->itemView(0), nullptr);
  auto* custom = qobject_cast<QLabel*>(choice->itemView(1));
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(custom->text(), QStringLiteral("custom Portuguese"));
  // The closed field still shows the selected option's text.
  EXPECT_EQ(choice->combo()->currentText(), QStringLiteral("Portuguese"));
  EXPECT_EQ(choice->selectedValue(), QStringLiteral("pt"));
  // Stands for the user picking the first item, without opening the popup. The callback gets the
  // option's value "en", not its text.
  emit choice->combo()->activated(0);
  EXPECT_EQ(chosen, QStringList{"en"});
}

TEST_F(KitTest, EnabledToggleReportsEachChange) {
  QList<bool> seen;
  auto* toggle = new ToggleRow(
      QStringLiteral("compact"), false, true, [&](bool v) { seen << v; }, std::nullopt, window.get());
  toggle->show();
  // Starting from off, two clicks give true and then false, so each report carries the new value
  // and not the old one.
  QTest::mouseClick(toggle->toggle(), Qt::LeftButton);
  QTest::mouseClick(toggle->toggle(), Qt::LeftButton);
  EXPECT_EQ(seen, (QList<bool>{true, false}));
}

// Labels of every length fit their buttons once the style sheet's font and
// padding apply, even in a row that is too narrow for all of them.
class ButtonLabelTest : public KitTest, public testing::WithParamInterface<const char*> {};

TEST_P(ButtonLabelTest, LabelIsNeverClipped) {
  const KivoraTheme& theme = kivoraTheme(Brightness::dark, QStringLiteral("en"), false);
  // Set before the buttons exist, so that they are measured with the sheet's font and padding. It
  // applies to the whole application and is taken off again at the end.
  qApp->setStyleSheet(kivoraStyleSheet(theme, KTextScaler::application()));
  state.texts.insert(QStringLiteral("label"), QString::fromUtf8(GetParam()));
  auto* row = new QWidget(window.get());
  auto* layout = new QHBoxLayout(row);
  auto* filled = new KButton(
      QStringLiteral("label"), [] {}, row);
  auto* outlined = new KButton(
      QStringLiteral("label"), [] {}, KButton::Options{lineIcon(KLineGlyph::invite), true}, row);
  layout->addWidget(filled);
  layout->addWidget(outlined);
  // The row asks for room its layout cannot give; the layout's minimum
  // is what a layout lets the buttons shrink to.
  layout->setSizeConstraint(QLayout::SetMinimumSize);
  row->resize(40, 60);
  row->show();
  settle();
  for (KButton* b : {filled, outlined}) {
    const QFontMetrics fm(b->font());
    // A lower bound, as the padding is not counted. The outlined button also carries an icon, so
    // it needs 24 more than its text.
    const int needed = fm.horizontalAdvance(b->text()) + (b == outlined ? 16 + 8 : 0);
    // The sheet's label size, not the application default, is measured.
    EXPECT_EQ(b->font().pixelSize(), qRound(KTextScaler::application().scale(theme.components.filledLabelSize)));
    EXPECT_GE(b->width(), needed) << b->text().toStdString();
    // A sufficient width alone could come from spare room. The minimum hint is what stops a layout
    // from squeezing the button later.
    EXPECT_GE(b->minimumSizeHint().width(), needed);
  }
  qApp->setStyleSheet(QString());
}

// Goes from a very short label to long ones, with accents of no special treatment and with
// Japanese, whose glyphs have quite different widths.
INSTANTIATE_TEST_SUITE_P(Labels, ButtonLabelTest,
                         testing::Values("OK", "Save changes", "Invite people to this server",
                                         "Verificar a idade agora", "ボイスチャンネルに参加"));

// The events are sent in the listed order. The scale and turns are the resting values after the
// last one, not those on the way.
struct MotionCase {
  const char* name;
  std::vector<QEvent::Type> events;
  bool motionOff;
  double scale;
  double turns;
};

class MicroMotionTest : public KitTest, public testing::WithParamInterface<MotionCase> {};

TEST_P(MicroMotionTest, EndsAtTheScaleAndTiltOfItsFlags) {
  const MotionCase& c = GetParam();
  // A process-wide switch, set before the button receives an event and reset at the end so that
  // later tests see motion again.
  KMotion::setUserReduceMotion(c.motionOff);
  auto* b = new KButton(
      QStringLiteral("save"), [] {}, window.get());
  b->show();
  for (QEvent::Type type : c.events) {
    // Mouse events need a position and button state, so they cannot be sent as plain events. On a
    // release the button is named as the cause but is no longer among those held, hence NoButton.
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) {
      QMouseEvent e(type, QPointF(5, 5), b->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(b, &e);
    } else {
      QEvent e(type);
      QCoreApplication::sendEvent(b, &e);
    }
    // Lets some time pass, so the next event can meet a motion that has already started.
    state.fakeClock.advance(40);
  }
  // The target is set as soon as the event is handled, while scale() gets there with the clock.
  // That is why the target is read before the full duration passes and the actual values after it.
  EXPECT_NEAR(b->motion()->targetScale(), c.scale, 1e-9);
  state.fakeClock.advance(MicroMotion::durationMs);
  EXPECT_NEAR(b->motion()->scale(), c.scale, 1e-9);
  EXPECT_NEAR(b->motion()->turns(), c.turns, 1e-9);
  KMotion::setUserReduceMotion(false);
}

// A press wins over hovering: 0.94 and no tilt. Releasing inside returns to the hovered values,
// since the pointer never left. Leaving ends both states, so a later release must not bring back
// 1.05. With motion off the button stays at 1.0 and 0 whatever happens.
INSTANTIATE_TEST_SUITE_P(
    Pointer, MicroMotionTest,
    testing::Values(
        MotionCase{"idle", {}, false, 1.0, 0.0}, MotionCase{"hovered", {QEvent::Enter}, false, 1.05, -0.012},
        MotionCase{"pressed", {QEvent::Enter, QEvent::MouseButtonPress}, false, 0.94, 0.0},
        MotionCase{
            "released", {QEvent::Enter, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}, false, 1.05, -0.012},
        MotionCase{"leftWhilePressed", {QEvent::Enter, QEvent::MouseButtonPress, QEvent::Leave}, false, 1.0, 0.0},
        MotionCase{"leftThenReleased",
                   {QEvent::Enter, QEvent::MouseButtonPress, QEvent::Leave, QEvent::MouseButtonRelease},
                   false,
                   1.0,
                   0.0},
        MotionCase{"hoverWithMotionOff", {QEvent::Enter}, true, 1.0, 0.0},
        MotionCase{"pressWithMotionOff", {QEvent::Enter, QEvent::MouseButtonPress}, true, 1.0, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KitTest, MicroMotionTakesItsDurationToArrive) {
  auto* b = new KButton(
      QStringLiteral("save"), [] {}, window.get());
  b->show();
  QEvent enter(QEvent::Enter);
  QCoreApplication::sendEvent(b, &enter);
  // Halfway the scale must lie strictly between start and end, which catches a jump to either. The
  // full duration added afterwards is more than what remains, so the end is reached exactly.
  state.fakeClock.advance(MicroMotion::durationMs / 2);
  EXPECT_GT(b->motion()->scale(), 1.0);
  EXPECT_LT(b->motion()->scale(), 1.05);
  state.fakeClock.advance(MicroMotion::durationMs);
  EXPECT_NEAR(b->motion()->scale(), 1.05, 1e-9);
}

class FixedRow : public QWidget {
 public:
  // Matches the height of 40 that countedRows() gives, so building a row does not move its
  // neighbours.
  QSize sizeHint() const override { return QSize(10, 40); }
};

// Rows 40 high keyed "r0"... (and `extra`), with `updates` counting the
// updates each key received.
QList<LazyRow> countedRows(int n, QHash<QString, int>* updates, const QStringList& extra = {}) {
  QList<LazyRow> rows;
  QStringList keys;
  for (int i = 0; i < n; ++i) keys << QStringLiteral("r%1").arg(i);
  keys << extra;
  // The extra keys come last and may repeat an earlier one. Each updater holds its own copy of the
  // key but only a pointer to the map, which must be alive whenever rows are updated.
  for (const QString& key : keys)
    rows << LazyRow{key, [] { return new FixedRow; }, [updates, key](QWidget*) { ++(*updates)[key]; }, 40};
  return rows;
}

// Looks at the viewport's children instead of asking the list, so a widget the list has lost track
// of is counted too. The list must be shown, or no child is visible.
int visibleRows(const LazyRows& list) {
  int n = 0;
  for (QObject* o : list.viewport()->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && w->isVisible()) ++n;
  return n;
}

TEST_F(KitTest, LazyRowsUpdateOnlyTheBuiltRowsInPlace) {
  auto* list = new LazyRows(0, window.get());
  // A view 200 high shows five rows of 40, far fewer than the 100 given.
  list->setGeometry(0, 0, 200, 200);
  list->show();
  QHash<QString, int> updates;
  list->setRows(countedRows(100, &updates));
  settle();
  const int built = list->builtRows();
  ASSERT_GT(built, 0);
  ASSERT_LT(built, 100) << "only the rows near the view";
  QWidget* first = list->rowWidget(QStringLiteral("r0"));
  ASSERT_NE(first, nullptr);
  list->updateBuiltRows();
  EXPECT_EQ(list->rowWidget(QStringLiteral("r0")), first) << "kept, not built anew";
  // An entry appears in the map only when an updater runs, so its size is the number of rows
  // updated. The count of 1 for "r0" also shows that building a row does not run its updater.
  EXPECT_EQ(updates.size(), built) << "each built row once, no other";
  EXPECT_EQ(updates.value(QStringLiteral("r0")), 1);
  EXPECT_EQ(updates.value(QStringLiteral("r99")), 0);
  // Moves to the far end, so "r99" gets a widget and "r0" loses its own. rowWidget() returns null
  // for a row that has none.
  list->ensureRowVisible(QStringLiteral("r99"));
  settle();
  EXPECT_NE(list->rowWidget(QStringLiteral("r99")), nullptr);
  EXPECT_EQ(list->rowWidget(QStringLiteral("r0")), nullptr);
  EXPECT_EQ(visibleRows(*list), list->builtRows());
}

TEST_F(KitTest, LazyRowsWithAKeyListedTwiceLeaveNoStrayWidget) {
  auto* list = new LazyRows(0, window.get());
  list->setGeometry(0, 0, 200, 400);
  list->show();
  QHash<QString, int> updates;
  // The keys are "r0", "r1", "r0": three rows, 120 high together, which all fit in the view.
  // Setting them again makes the list match old widgets to a repeated key, where one could be left
  // behind.
  list->setRows(countedRows(2, &updates, {QStringLiteral("r0")}));
  settle();
  list->setRows(countedRows(2, &updates, {QStringLiteral("r0")}));
  settle();
  EXPECT_EQ(visibleRows(*list), list->rowCount()) << "one widget per row, none left behind";
}

// A row that shows one key at a time and may be given another height.
class KeyedRow : public QWidget {
 public:
  // Hides QWidget::height() within this class. The tests read the real height through a QWidget
  // pointer, where the function is found.
  int height = 40;
  QSize sizeHint() const override { return QSize(10, height); }
};

// Rows of one kind keyed "r0"...: each widget is told the key it shows,
// and `builds` counts the widgets made.
QList<LazyRow> keyedRows(int n, int* builds, QHash<QString, int>* heights = nullptr) {
  QList<LazyRow> rows;
  for (int i = 0; i < n; ++i) {
    const QString key = QStringLiteral("r%1").arg(i);
    // Serves as updater and is also called by the builder, so new and taken-over widgets are
    // filled the same way. The cast holds because every row of this kind builds a KeyedRow.
    const auto show = [key, heights](QWidget* w) {
      auto* row = static_cast<KeyedRow*>(w);
      row->setProperty("shows", key);
      // Without a map, or for a key missing from it, the height is 40. A widget taken from a
      // taller row therefore goes back to 40.
      const int h = heights ? heights->value(key, 40) : 40;
      if (row->height != h) {
        row->height = h;
        row->updateGeometry();
      }
    };
    // The last member is the kind: rows that share it can pass widgets to each other. The rows of
    // countedRows() leave it out.
    rows << LazyRow{key,
                    [builds, show] {
                      ++*builds;
                      auto* w = new KeyedRow;
                      show(w);
                      return w;
                    },
                    show, 40, QStringLiteral("keyed")};
  }
  return rows;
}

TEST_F(KitTest, LazyRowsOfAKindTakeTheWidgetsOfRowsScrolledOut) {
  auto* list = new LazyRows(0, window.get());
  list->setGeometry(0, 0, 200, 200);
  list->show();
  int builds = 0;
  list->setRows(keyedRows(300, &builds));
  settle();
  const int first = builds;
  ASSERT_GT(first, 0);
  QScrollBar* bar = list->verticalScrollBar();
  // Steps of 30 are shorter than a row, so no row is jumped over. The content is 12000 high and
  // the view 200, so about 394 steps reach the end; the limit of 1000 stops a loop that makes no
  // progress.
  for (int step = 0; bar->value() < bar->maximum(); ++step) {
    bar->setValue(bar->value() + 30);
    ASSERT_LT(step, 1000);
  }
  settle();
  // The view and a screen above and below: 15 rows, and two cut at the
  // edges.
  EXPECT_LE(builds, 3 * 200 / 40 + 2) << "the rows coming near take the widgets of the rows gone out of reach";
  const int scrolled = builds;
  EXPECT_EQ(list->rowWidget(QStringLiteral("r0")), nullptr);
  QWidget* last = list->rowWidget(QStringLiteral("r299"));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->property("shows").toString(), QStringLiteral("r299")) << "a taken widget shows its new row";
  // QRect::bottom() is the last pixel inside, hence the 1 taken off: the last row covers 11960 to
  // 11999.
  EXPECT_EQ(list->rowRect(QStringLiteral("r299")).bottom(), 300 * 40 - 1);
  // rowRect() counts from the top of the content, the widget's geometry from the top of the
  // viewport. At the end of the scroll that is 11960 - 11800 = 160.
  EXPECT_EQ(last->geometry().top(), list->rowRect(QStringLiteral("r299")).top() - bar->value());
  EXPECT_EQ(visibleRows(*list), list->builtRows()) << "the waiting widgets are hidden";
  // A jump back builds nothing either.
  bar->setValue(0);
  settle();
  EXPECT_EQ(builds, scrolled);
  ASSERT_NE(list->rowWidget(QStringLiteral("r0")), nullptr);
  EXPECT_EQ(list->rowWidget(QStringLiteral("r0"))->property("shows").toString(), QStringLiteral("r0"));
  EXPECT_EQ(visibleRows(*list), list->builtRows());
}

TEST_F(KitTest, LazyRowsUpdateOneRowAndMoveTheOthersOnlyWhenItsHeightChanges) {
  auto* list = new LazyRows(0, window.get());
  list->setGeometry(0, 0, 200, 400);
  list->show();
  int builds = 0;
  QHash<QString, int> heights;
  list->setRows(keyedRows(20, &builds, &heights));
  settle();
  QWidget* below = list->rowWidget(QStringLiteral("r3"));
  ASSERT_NE(below, nullptr);
  EXPECT_EQ(below->geometry().top(), 120);
  // The map is still empty, so "r1" stays at 40 and "r3" stays at 3 * 40 = 120.
  list->updateRow(QStringLiteral("r1"));
  settle();
  EXPECT_EQ(below->geometry().top(), 120) << "the same height moves nothing";
  heights.insert(QStringLiteral("r1"), 70);
  list->updateRow(QStringLiteral("r1"));
  // There is no settle() after updateRow(), so the new height and the moved rows must be in place
  // when it returns. "r3" now starts at 40 + 70 + 40 = 150.
  EXPECT_EQ(list->rowWidget(QStringLiteral("r1"))->height(), 70);
  EXPECT_EQ(below->geometry().top(), 150) << "a taller row moves the rows below it";
  EXPECT_EQ(list->rowRect(QStringLiteral("r19")).bottom(), 20 * 40 + 30 - 1);
  EXPECT_EQ(list->rowWidget(QStringLiteral("r3")), below) << "kept, not built anew";
  // An unknown key is ignored and leaves the layout as it was.
  list->updateRow(QStringLiteral("missing"));
  EXPECT_EQ(below->geometry().top(), 150);
}

// Three 100-wide items in a 250-wide row with 10 between: two fit on the first
// row (210 wide), the third wraps; each row moves by what it leaves free.
struct WrapAlignCase {
  const char* name;
  Qt::Alignment alignment;
  int firstRowX;
  int secondRowX;
};

class WrapAlignTest : public KitTest, public testing::WithParamInterface<WrapAlignCase> {};

TEST_P(WrapAlignTest, EachRowFollowsTheLayoutsAlignment) {
  QWidget holder;
  // The spacing is 10 between items and 5 between rows. The second row therefore starts at 20 + 5
  // = 25, and the whole is 45 high.
  auto* layout = new KWrapLayout(10, 5, &holder);
  layout->setAlignment(GetParam().alignment);
  std::vector<QWidget*> items;
  for (int i = 0; i < 3; ++i) {
    auto* item = new QWidget(&holder);
    item->setFixedSize(100, 20);
    layout->addWidget(item);
    items.push_back(item);
  }
  // Called directly, so the items are placed without showing the holder.
  layout->setGeometry(QRect(0, 0, 250, layout->heightForWidth(250)));
  EXPECT_EQ(items[0]->geometry(), QRect(GetParam().firstRowX, 0, 100, 20));
  EXPECT_EQ(items[1]->geometry(), QRect(GetParam().firstRowX + 110, 0, 100, 20));
  EXPECT_EQ(items[2]->geometry(), QRect(GetParam().secondRowX, 25, 100, 20));
  EXPECT_EQ(layout->heightForWidth(250), 45);
}

// The first row leaves 250 - 210 = 40 free and the second 250 - 100 = 150. Centring moves each by
// half, 20 and 75, and right alignment by all of it. No alignment at all acts like left.
INSTANTIATE_TEST_SUITE_P(Table, WrapAlignTest,
                         testing::Values(WrapAlignCase{"left", Qt::Alignment{}, 0, 0},
                                         WrapAlignCase{"explicitLeft", Qt::AlignLeft, 0, 0},
                                         WrapAlignCase{"centred", Qt::AlignHCenter, 20, 75},
                                         WrapAlignCase{"right", Qt::AlignRight, 40, 150}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivora
