// The one test main: a QApplication whose event loop runs the tests, so that
// coroutines, timers and widgets behave as they do in the program.
#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Deferred deletions of one test must not leak into the next.
class DrainDeferredDeletes : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // gtest_discover_tests runs this binary at build time without our test
  // environment, so a display must never be required.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The learning wiki of a test is on loopback (a closed port unless a test
  // names the development service), never the production host.
  if (qEnvironmentVariableIsEmpty("KIVORA_WIKI_BASE")) qputenv("KIVORA_WIKI_BASE", "http://127.0.0.1:9");
  // The release notes likewise.
  if (qEnvironmentVariableIsEmpty("KIVORA_NEWS_BASE")) qputenv("KIVORA_NEWS_BASE", "http://127.0.0.1:9");
  // And the maker's brand list.
  if (qEnvironmentVariableIsEmpty("KIVORA_BRANDS_BASE")) qputenv("KIVORA_BRANDS_BASE", "http://127.0.0.1:9");
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName("kivora-tests");
  // A test closing its last window must not end the run.
  QApplication::setQuitOnLastWindowClosed(false);
  testing::UnitTest::GetInstance()->listeners().Append(new DrainDeferredDeletes);
  int rc = 0;
  QTimer::singleShot(0, &app, [&] {
    rc = RUN_ALL_TESTS();
    QCoreApplication::exit(rc);
  });
  app.exec();
  return rc;
}
