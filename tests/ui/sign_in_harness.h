#pragma once
// The sign-in page over a real KivoraState, in a shown window, as a person
// would meet it. Offline (the REST client points at a closed loopback port,
// time is a FakeClock) for the page's own rules, or against a development
// service over loopback for whole sign-ins. The state's built-in texts and
// country names are loaded as at start-up, so what the page shows is what a
// user would read.
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "data/http_api.h"
#include "data/socket_gateway.h"
#include "platform/fake/fake_token_vault.h"
#include "platform/preferences.h"
#include "services/voice/adaptive_voice_interface.h"
#include "state/built_in_texts.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "support/await.h"
#include "support/dev_service_process.h"
#include "support/fakes/fake_gateway_transport.h"
#include "support/fakes/fake_activity_service.h"
#include "support/fakes/fake_desktop_alerts.h"
#include "support/fakes/fake_desktop_updater.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/sign_in/sign_in_link.h"
#include "ui/sign_in/sign_in_page.h"

namespace kivora::test {

struct SignInHarnessOptions {
  DevServiceProcess* service = nullptr;  // none: offline on a FakeClock
  // Offline, where the REST client goes (a closed port unless the test
  // answers there itself).
  QString apiBase = QStringLiteral("http://127.0.0.1:9/api/v1");
  QString localeTag = QStringLiteral("en-US");
  QString language = QStringLiteral("en");  // the fonts of the theme
  Brightness brightness = Brightness::dark;
  QSize size = QSize(1200, 860);
};

struct SignInHarness {
  using Options = SignInHarnessOptions;

  explicit SignInHarness(Options o = {}) : options(std::move(o)) {
    KMotion::setUserReduceMotion(true);
    const bool online = options.service != nullptr;
    const QString apiBase = online ? options.service->apiBase() : options.apiBase;
    auto api = online ? std::make_unique<HttpApi>(apiBase) : std::make_unique<HttpApi>(apiBase, fakeClock);
    std::unique_ptr<SocketGateway> gw;
    if (online) {
      gw = std::make_unique<SocketGateway>(options.service->gatewayUrl());
    } else {
      SocketGateway::Dependencies deps;
      deps.clock = &fakeClock;
      deps.transport = &idleTransport;
      gw = std::make_unique<SocketGateway>(QStringLiteral("ws://127.0.0.1:9/gateway"), deps);
    }
    KivoraServices services;
    if (!online) services.clock = &fakeClock;
    services.alerts = std::make_unique<FakeDesktopAlerts>();
    services.updater = std::make_unique<FakeDesktopUpdater>();
    services.activityService = [](ActivityService::OnActivity) { return std::make_unique<FakeActivityService>(); };
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    services.openPreferences = [path] { return std::make_unique<Preferences>(path, QStringLiteral("kivora.")); };
    const QString tag = options.localeTag;
    services.systemLocaleTag = [tag] { return tag; };
    services.openUrl = [this](QString url) -> QCoro::Task<bool> {
      openedUrls << url;
      co_return browserOpens;
    };
    services.qaProfile = [] { return true; };
    state = std::make_unique<KivoraState>(std::move(api), std::move(gw), std::make_unique<FakeTokenVault>(),
                                          std::make_unique<StandbyVoice>(), std::move(services));
    if (!state->preferences()) state->openPreferences();
    state->loadBundledTexts();
    // Against a service the state starts as the program starts it.
    if (online) await(state->initialize(), 15000);
    window = std::make_unique<QWidget>();
    KivoraTheme::setFor(window.get(), &kivoraTheme(options.brightness, options.language, false));
    window->resize(options.size);
    page = new SignInPage(*state, window.get());
    page->setGeometry(QRect(QPoint(0, 0), options.size));
    window->show();
    settle();
  }

  ~SignInHarness() {
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (state && !state->disposed()) state->dispose();
  }

  void resize(QSize size) {
    window->resize(size);
    page->setGeometry(QRect(QPoint(0, 0), size));
    settle();
  }

  static void settle() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }

  QString t(const char* key) const { return state->t(QString::fromLatin1(key)); }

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
  bool busyShown() const { return page->findChild<QWidget*>(QStringLiteral("sign-in-busy"))->isVisibleTo(page); }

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

  Options options;
  FakeClock fakeClock;
  FakeGatewayTransport idleTransport;
  QTemporaryDir dir;
  QStringList openedUrls;
  bool browserOpens = true;
  std::unique_ptr<KivoraState> state;
  std::unique_ptr<QWidget> window;
  SignInPage* page = nullptr;
};

}  // namespace kivora::test
