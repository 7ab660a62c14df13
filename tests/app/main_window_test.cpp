/*
 * Builds the main window and checks that its default size and centring follow the primary screen's
 * work area, and that closing the only open window makes the application report its last window
 * closed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>

#include "app/main_window.h"

namespace {

TEST(MainWindowTest, OpensAt1440By900CentredInTheWorkArea) {
  kivora::MainWindow window;
  window.placeDefault();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QSize expected = QSize(1440, 900).boundedTo(area.size());
  EXPECT_EQ(window.size(), expected);
  // Centres of integer rectangles are rounded, so each axis may be off by one pixel.
  EXPECT_LE(std::abs(window.geometry().center().x() - area.center().x()), 1);
  EXPECT_LE(std::abs(window.geometry().center().y() - area.center().y()), 1);
  EXPECT_EQ(window.windowTitle(), "Kivora");
}

TEST(MainWindowTest, ClosingTheLastWindowEndsTheEventLoop) {
  QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
  auto* window = new kivora::MainWindow;
  // The window frees itself once closed, so the pointer must not be used after close().
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  ASSERT_TRUE(window->isVisible());
  EXPECT_NE(window->findChild<QLabel*>("rootPlaceholder"), nullptr);
  window->close();
  EXPECT_EQ(lastClosed.count(), 1);
}

}  // namespace
