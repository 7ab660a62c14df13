#pragma once
// A shown window with the fake state provided on it, wide (desktop) or
// narrow, for the control kit's tests.
#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>
#include "support/fakes/fake_app_context.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_button.h"

namespace kivora::test {

class KitTest : public testing::Test {
 protected:
  void SetUp() override {
    KMotion::setUserReduceMotion(false);
    KMotion::setPlatformAnimationsDisabled(false);
    window = std::make_unique<QWidget>();
    KivoraContext::provide(window.get(), &state);
    KivoraTheme::setFor(window.get(), &kivoraTheme(Brightness::dark, QStringLiteral("en"), false));
    window->resize(1200, 800);
    window->show();
  }
  void TearDown() override {
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void narrow() { window->resize(600, 800); }
  void settle() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // The first KButton below `root` with this label key.
  static KButton* button(QWidget* root, const QString& key) {
    for (KButton* b : root->findChildren<KButton*>())
      if (b->labelKey() == key) return b;
    return nullptr;
  }

  FakeAppContext state;
  std::unique_ptr<QWidget> window;
};

}  // namespace kivora::test
