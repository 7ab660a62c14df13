#pragma once
// The settings page in a desktop window: a navigation column of the
// sections in their groups beside the open section's panel under a header
// with its title and a close button. The open section lives in the
// navigation area as its settings tab, so that any screen can open the page
// on a section; choosing a row sets the tab. The shell gives the panel of
// each section: the page knows the sections, not their screens.
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

#include "ui/kit/k_icon_data.h"
#include "ui/screen_texts.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kivora {

class KIcon;
class NavigationArea;
class SessionArea;

struct SettingsPageDeps {
  NavigationArea& navigation;
  const SessionArea& session;
  ScreenTexts texts;
  // The root's change, after the tab was set.
  std::function<void()> changed;
  // The panel of a section.
  std::function<QWidget*(const QString& id, QWidget* parent)> content;
  std::function<QCoro::Task<void>()> logout;
};

// One section of the navigation column.
class SettingsNavRow : public QAbstractButton {
  Q_OBJECT
 public:
  SettingsNavRow(QString id, KIconData icon, bool danger, QWidget* parent = nullptr);
  const QString& id() const { return id_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  QString id_;
  KIconData icon_;
  bool danger_;
  bool hovered_ = false;
};

class SettingsPage : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsPage(SettingsPageDeps deps, QWidget* parent = nullptr);

  // The section whose panel shows.
  const QString& openSection() const { return open_; }
  SettingsNavRow* rowFor(const QString& id) const;
  QWidget* panel() const { return panel_; }
  KIcon* closeButton() const { return close_; }

  // As a row does: signs out, opens the report desk, or opens the section.
  void select(const QString& id);
  // Leaves the page, back where the person came from when there is such a
  // place.
  void close();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  void retranslate();

  SettingsPageDeps deps_;
  QString open_;
  QList<QPointer<SettingsNavRow>> rows_;
  QList<QPointer<QLabel>> groupTitles_;
  QLabel* title_ = nullptr;
  KIcon* close_ = nullptr;
  QWidget* panel_ = nullptr;
};

}  // namespace kivora
