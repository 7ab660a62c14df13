#pragma once
// The settings page. In a desktop window: a navigation column of the
// sections in their groups, filtered by a search field, beside the open
// section's panel under a header with its title and a close button. In a
// phone-wide window: an index of grouped rows, and a chosen section filling
// the page with a back button to the index. The open section lives in the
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
#include "ui/settings/settings_rules.h"

class QLabel;
class QLineEdit;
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
  // What the learning guide asks of the list; none: no guide.
  std::function<SettingsLearning()> learning = {};
  // The phone index's badge: unread messages and incoming friend requests.
  std::function<qint64()> badgeCount = {};
  // Wraps a section's entry in the learning guide's marker (target
  // "settings:" + the section); none leaves the entry as it is.
  std::function<QWidget*(QString target, QWidget* control)> learningTarget = {};
  // The guide's advanced-sections switch above the list; none: no switch.
  std::function<QWidget*(QWidget* parent)> learningToggle = {};
  // Every change of the state: the list follows the guide's filter.
  Follow follow = {};
};

// One section of the navigation column.
class SettingsNavRow : public QAbstractButton {
  Q_OBJECT
 public:
  SettingsNavRow(QString id, KIconData icon, bool danger, QWidget* parent = nullptr);
  const QString& id() const { return id_; }
  // The phone index's form: taller, a chevron at the end, never selected.
  void setPhone(bool phone);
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
  bool phone_ = false;
  bool hovered_ = false;
};

class SettingsPage : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsPage(SettingsPageDeps deps, QWidget* parent = nullptr);

  // The section whose panel shows.
  QString openSection() const;
  SettingsNavRow* rowFor(const QString& id) const;
  QWidget* panel() const { return panel_; }
  KIcon* closeButton() const { return close_; }
  KIcon* backButton() const { return back_; }
  QLineEdit* searchField() const { return search_; }
  bool phoneLayout() const { return phone_; }
  const QString& query() const { return query_; }
  // The rows listed now, in order.
  QList<SettingsNavRow*> visibleRows() const;
  // What decides the list for the current query.
  SettingsVisibility visibility() const;
  // Filters the list as typing into the search field does.
  void setQuery(const QString& query);

  // As a row does: signs out, opens the report desk, or opens the section.
  void select(const QString& id);
  // As a phone row does: the report desk, or the section.
  void open(const QString& id);
  // Leaves the page, back where the person came from when there is such a
  // place.
  void close();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void buildDesktop(QWidget* host);
  void buildPhoneIndex(QWidget* host);
  void buildPhoneSection(QWidget* host);
  QWidget* buildSearch(QWidget* parent);
  SettingsNavRow* addRow(QVBoxLayout* column, const QString& id, const QString& titleKey, QWidget* parent);
  void applyQuery();
  // The one row of the list that Tab stops at: the open section's, else
  // the first listed.
  void rove(SettingsNavRow* to);
  void retranslate();
  void signOut();

  SettingsPageDeps deps_;
  QString open_;
  QString query_;
  // Each section's texts for the search, in the current language.
  QHash<QString, QStringList> candidates_;
  bool phone_ = false;
  QWidget* body_ = nullptr;
  QLineEdit* search_ = nullptr;
  QList<QPointer<SettingsNavRow>> rows_;
  // Each heading with the rows under it.
  QList<QPair<QPointer<QWidget>, QList<QPointer<SettingsNavRow>>>> groups_;
  QLabel* title_ = nullptr;
  QString titleKey_;
  KIcon* close_ = nullptr;
  KIcon* back_ = nullptr;
  QWidget* panel_ = nullptr;
};

}  // namespace kivora
