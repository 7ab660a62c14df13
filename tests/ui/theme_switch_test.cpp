// The theme switched while the program runs: controls built under the dark
// theme show the light one's colours afterwards, whether they paint them,
// take them from the application's sheet or carry a sheet of their own.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>
#include "support/fakes/fake_app_context.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/theme_controller.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_toast.h"

namespace kivora {
namespace {

// Starts each test in the dark theme with a real controller and a fake context. Theme, text scale,
// palette, font and style sheet belong to the whole application, so they are put back or cleared
// afterwards, or later tests would inherit them.
class ThemeSwitchTest : public testing::Test {
 protected:
  void SetUp() override {
    // Keeps the address, not a copy, so the same theme object can be put back in force.
    previousTheme = &KivoraTheme::application();
    previousScaler = KTextScaler::application();
    previousPalette = QApplication::palette();
    previousFont = QApplication::font();
    // Must be set before the refresh below, which puts the theme for the context's mode in force.
    context.mode = QStringLiteral("dark");
    KivoraContext::provideApplication(&context);
    controller = std::make_unique<ThemeController>(*qApp, context);
    controller->refresh();
    // No theme of its own: the window shows the application's.
    window = std::make_unique<QWidget>();
    KivoraContext::provide(window.get(), &context);
    window->resize(1200, 800);
  }
  // The order matters: the window and its controls go first, then the controller. Deletions still
  // pending are carried out while the context is provided, and only then is the context withdrawn
  // and the application's look restored.
  void TearDown() override {
    window.reset();
    controller.reset();
    // Objects given to deleteLater() wait for this event, so it is sent explicitly instead of
    // leaving them to the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KivoraContext::provideApplication(nullptr);
    qApp->setStyleSheet(QString());
    QApplication::setPalette(previousPalette);
    QApplication::setFont(previousFont);
    KivoraTheme::setApplication(*previousTheme);
    KTextScaler::setApplication(previousScaler);
  }
  // Changes only the context's mode; the controller has to notice it in refresh(). The events are
  // then processed so that posted updates reach the controls before a test looks at them.
  void switchTo(const char* mode) {
    context.mode = QString::fromLatin1(mode);
    controller->refresh();
    QCoreApplication::processEvents();
  }
  // grab() renders the widget into an image, so this reads what was painted, whatever the palette
  // says.
  static QColor pixel(QWidget* w, QPoint at) { return w->grab().toImage().pixelColor(at); }

  // Declared before the controller and the window, which use it, so it is destroyed after them.
  test::FakeAppContext context;
  std::unique_ptr<ThemeController> controller;
  std::unique_ptr<QWidget> window;
  const KivoraTheme* previousTheme = nullptr;
  KTextScaler previousScaler;
  QPalette previousPalette;
  QFont previousFont;
};

// Returns a reference to the theme the controller should pick for the same mode, language and
// flag.
const KivoraTheme& dark() { return kivoraTheme(Brightness::dark, QStringLiteral("en"), false); }
const KivoraTheme& light() { return kivoraTheme(Brightness::light, QStringLiteral("en"), false); }

TEST_F(ThemeSwitchTest, TheControllerPutsTheLightThemeInForce) {
  // Compares addresses, not colours: kivoraTheme must return the same object each time it is asked
  // with the same arguments.
  EXPECT_EQ(&controller->current(), &dark());
  switchTo("light");
  EXPECT_EQ(&controller->current(), &light());
  EXPECT_EQ(&KivoraTheme::application(), &light());
}

TEST_F(ThemeSwitchTest, AnOutlinedButtonTakesTheLightPrimary) {
  auto* button = new KButton(
      QStringLiteral("invite"), [] {}, KButton::Options{std::nullopt, true}, window.get());
  window->show();
  // If both themes had the same primary colour, the checks below would pass without any switch.
  ASSERT_NE(dark().colors.primary, light().colors.primary);
  EXPECT_EQ(button->palette().color(QPalette::ButtonText), dark().colors.primary);
  switchTo("light");
  EXPECT_EQ(button->palette().color(QPalette::ButtonText), light().colors.primary);
  // Switching back shows that the button follows each change, not just the first.
  switchTo("dark");
  EXPECT_EQ(button->palette().color(QPalette::ButtonText), dark().colors.primary);
}

TEST_F(ThemeSwitchTest, AFieldPaintsItsBoxAndColoursItsTextsInTheNewTheme) {
  auto* text = new KTextController(QStringLiteral("x"), window.get());
  KField::Options options;
  // Rejects any input, so validate() always brings up the error text whose colour is tested.
  options.validator = [](const QString&) -> std::optional<QString> { return QStringLiteral("too short"); };
  auto* field = new KField(QStringLiteral("displayName"), text, options, window.get());
  field->setGeometry(0, 0, 400, 120);
  window->show();
  field->validate();
  QCoreApplication::processEvents();
  QLabel* label = nullptr;
  QLabel* error = nullptr;
  for (QLabel* l : field->findChildren<QLabel*>()) {
    // The context has no text for the key, so the label shows it in brackets. The labels are told
    // apart by their text.
    if (l->text() == QStringLiteral("[displayName]")) label = l;
    if (l->text() == QStringLiteral("too short")) error = l;
  }
  ASSERT_NE(label, nullptr);
  ASSERT_NE(error, nullptr);
  // Inside the box, clear of its border and of the text.
  const QPoint inside(6, field->findChild<QLineEdit*>()->parentWidget()->geometry().center().y());

  // The box is painted, so its colour is read from a pixel; the label and the error are checked
  // through their palettes.
  EXPECT_EQ(pixel(field, inside), KivoraSurfaces::dark().field);
  // The floating label shows in the secondary colour while the input has
  // the focus, else in the variant text colour.
  QColor KColorScheme::*labelRole =
      field->input()->hasFocus() ? &KColorScheme::secondary : &KColorScheme::onSurfaceVariant;
  // The role was picked once, from the focus at that moment, and serves both themes, so the focus
  // must stay where it is during the switch.
  EXPECT_EQ(label->palette().color(QPalette::WindowText), dark().colors.*labelRole);
  EXPECT_EQ(error->palette().color(QPalette::WindowText), dark().colors.error);
  switchTo("light");
  EXPECT_EQ(pixel(field, inside), KivoraSurfaces::light().field);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), light().colors.*labelRole);
  EXPECT_EQ(error->palette().color(QPalette::WindowText), light().colors.error);
}

TEST_F(ThemeSwitchTest, AToastsOwnSheetIsBuiltAgain) {
  window->show();
  showKToast(window.get(), QStringLiteral("Saved"));
  // The same message a second time, so that there is a count label to check.
  showKToast(window.get(), QStringLiteral("Saved"));
  auto* count = window->findChild<QLabel*>(QStringLiteral("kivora-toast-count"));
  ASSERT_NE(count, nullptr);
  EXPECT_TRUE(count->styleSheet().contains(cssColor(dark().surfaces->selected)));
  switchTo("light");
  EXPECT_TRUE(count->styleSheet().contains(cssColor(light().surfaces->selected)));
  // The dark colour must be gone as well: adding the light rules to the old sheet would pass the
  // line above but not this one.
  EXPECT_FALSE(count->styleSheet().contains(cssColor(dark().surfaces->selected)));
}

TEST_F(ThemeSwitchTest, AToastsIconTakesTheLightColour) {
  window->show();
  showKToast(window.get(), QStringLiteral("Saved"));
  // The last argument marks the message as an error, which gives its icon the error colour. The
  // text differs from the first, so two toasts with an icon each are expected.
  showKToast(window.get(), QStringLiteral("Failed"), {}, true);
  const QList<KAdaptiveIcon*> icons = window->findChildren<KAdaptiveIcon*>(QStringLiteral("kivora-toast-icon"));
  ASSERT_EQ(icons.size(), 2);
  // Relies on the icons being found in the order the toasts were shown: "Saved" first, then
  // "Failed".
  EXPECT_EQ(icons[0]->effectiveColor(), dark().colors.secondary);
  EXPECT_EQ(icons[1]->effectiveColor(), dark().colors.error);
  // The icons found before the switch are checked again, so the existing ones have to change
  // colour, not be replaced by new ones.
  switchTo("light");
  EXPECT_EQ(icons[0]->effectiveColor(), light().colors.secondary);
  EXPECT_EQ(icons[1]->effectiveColor(), light().colors.error);
}

}  // namespace
}  // namespace kivora
