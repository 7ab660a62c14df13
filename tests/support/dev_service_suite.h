#pragma once
// A test suite over one development service: the process starts once for the
// suite and is reset to its seed before every test, so tests see a fresh
// state without paying for a start each.
#include <gtest/gtest.h>

#include "support/dev_service_process.h"

namespace kivora::test {

class DevServiceSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() { service = new DevServiceProcess(); }
  static void TearDownTestSuite() {
    delete service;
    service = nullptr;
  }
  // A suite that sets up more calls this first and returns when it failed.
  void SetUp() override {
    ASSERT_TRUE(service->started()) << service->error().toStdString();
    service->reset();
  }

  // Suites run one after another, so one pointer serves them all.
  inline static DevServiceProcess* service = nullptr;
};

}  // namespace kivora::test
