#pragma once
// The sign-in page in a widget fixture, as a person meets it: over a real
// KivoraState with its bundled texts and country names, offline on a
// FakeClock for the page's own rules (the REST client at a closed loopback
// port, or a test's own service) or against the development service for
// whole sign-ins, with the moves a person makes on the page.
#include <QCalendarWidget>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include "support/dev_service_process.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/shell/screen_deps.h"
#include "ui/sign_in/sign_in_link.h"
#include "ui/sign_in/sign_in_page.h"

namespace kivora::test {

struct SignInScreenOptions {
  DevServiceProcess* service = nullptr;  // none: offline on a FakeClock
  // Offline, where the REST client goes (a closed port unless the test
  // answers there itself).
  QString apiBase = QStringLiteral("http://127.0.0.1:9/api/v1");
  QString localeTag = QStringLiteral("en-US");
  QString language = QStringLiteral("en");  // the fonts of the theme
  Brightness brightness = Brightness::dark;
  QSize size = QSize(1200, 860);
};

// Signed out, with the preference store open; against a service the state
// starts as the program starts it.
inline WidgetFixtureOptions signInWidgets(const SignInScreenOptions& o) {
  return {
      .state = {.signedIn = false, .texts = true, .locale = o.localeTag, .apiBase = o.apiBase, .service = o.service},
      .brightness = o.brightness,
      .language = o.language,
      .size = o.size};
}

struct SignInScreen : WidgetFixture {
  using Options = SignInScreenOptions;

  explicit SignInScreen(Options o = {}) : WidgetFixture(signInWidgets(o)) {
    KMotion::setUserReduceMotion(true);
    root.usePreferences();
    if (o.service) root.initialize();
    page = new SignInPage(signInDeps(*root.state), window.get());
    show(page);
  }

  KField* field(const char* labelKey) const {
    for (KField* f : page->findChildren<KField*>())
      if (f->labelText() == t(labelKey) && f->isVisibleTo(page)) return f;
    return nullptr;
  }
  QLineEdit* input(const char* labelKey) const {
    KField* f = field(labelKey);
    return f ? qobject_cast<QLineEdit*>(f->input()) : nullptr;
  }
  // The visible button or link with this label key; null when none shows.
  QAbstractButton* button(const char* key) const {
    for (KButton* b : page->findChildren<KButton*>())
      if (b->labelKey() == QLatin1String(key) && b->isVisibleTo(page)) return b;
    for (SignInLink* l : page->findChildren<SignInLink*>())
      if (l->labelKey() == QLatin1String(key) && l->isVisibleTo(page)) return l;
    return nullptr;
  }
  QAbstractButton* submitButton() const {
    for (KButton* b : page->findChildren<KButton*>(QStringLiteral("sign-in-submit")))
      if (b->isVisibleTo(page)) return b;
    return nullptr;
  }
  QString title() const { return page->findChild<QLabel*>(QStringLiteral("sign-in-title"))->text(); }
  // The error row's text; empty while it is hidden.
  QString failureText() const {
    QWidget* row = page->findChild<QWidget*>(QStringLiteral("sign-in-failure"));
    if (!row || !row->isVisibleTo(page)) return {};
    return row->findChild<QLabel*>()->text();
  }
  // The bar is built the first time a submission runs.
  bool busyShown() const {
    QWidget* bar = page->findChild<QWidget*>(QStringLiteral("sign-in-busy"));
    return bar && bar->isVisibleTo(page);
  }

  // Clicks into a field and types, as a person would.
  void type(const char* labelKey, const QString& text) {
    QLineEdit* line = input(labelKey);
    ASSERT_NE(line, nullptr) << "no field " << labelKey;
    QTest::mouseClick(line, Qt::LeftButton);
    line->selectAll();
    QTest::keyClicks(line, text);
  }
  void click(const char* key) {
    QAbstractButton* b = button(key);
    ASSERT_NE(b, nullptr) << "no button " << key;
    QTest::mouseClick(b, Qt::LeftButton);
    settle();
  }
  void clickSubmit() {
    QAbstractButton* b = submitButton();
    ASSERT_NE(b, nullptr) << "no main button in " << state->session().authMode().toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
    settle();
  }
  // Opens the date picker from the birth-date field, picks `date` and
  // confirms it.
  void pickBirthDate(const QDate& date) {
    QTest::mouseClick(input("birthdate"), Qt::LeftButton);
    settle();
    const QList<KDialogHost*> open = KDialogHost::openIn(window.get());
    ASSERT_EQ(open.size(), 1);
    auto* calendar = open.first()->findChild<QCalendarWidget*>(QStringLiteral("birth-calendar"));
    ASSERT_NE(calendar, nullptr);
    calendar->setSelectedDate(date);
    for (KButton* b : open.first()->findChildren<KButton*>())
      if (b->labelKey() == QLatin1String("continue")) QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->birthDate() == date; }, 3000));
  }
  void checkTerms() {
    auto* box = page->findChild<QCheckBox*>(QStringLiteral("terms-accept"));
    ASSERT_NE(box, nullptr);
    box->setChecked(true);
  }

  // Short names for what the page's tests read most.
  KivoraState* const state = root.state.get();
  FakeClock& fakeClock = root.clock;
  QStringList& openedUrls = root.openedUrls;
  bool& browserOpens = root.browserOpens;
  SignInPage* page = nullptr;
};

}  // namespace kivora::test
