#pragma once
// The channel quick switcher (Ctrl+K): a search over the channels of every
// guild; choosing a row opens its guild and then the channel.
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

#include "ui/quick_switch/quick_switch_metrics.h"
#include "ui/quick_switch/quick_switch_rules.h"
#include "ui/screen_texts.h"

class QVBoxLayout;

namespace kivora {

class CommunityArea;
class KField;
class KTextController;
class NavigationArea;

struct QuickSwitchDeps {
  const CommunityArea& community;
  NavigationArea& navigation;
  ScreenTexts texts;
};

class QuickSwitch : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = kQuickSwitchMetrics.width;
  static constexpr int kHeight = kQuickSwitchMetrics.height;
  static constexpr int kMaxRows = 10;

  QuickSwitch(const CommunityArea& community, std::function<void(QuickSwitchCandidate)> onChosen,
              QWidget* parent = nullptr);

  KTextController* search() const { return search_; }
  KField* searchField() const { return field_; }
  // The rows as shown: "channel name\nguild name".
  QStringList rowTexts() const;
  // Chooses the row at `index` as a click does.
  void choose(int index);
  // The row Return opens: the first match, moved by the arrow keys in the
  // search field; -1 when nothing matches.
  int current() const { return current_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void setCurrent(int index);

  const CommunityArea& community_;
  std::function<void(QuickSwitchCandidate)> onChosen_;
  KTextController* search_;
  KField* field_;
  QVBoxLayout* rows_;
  QList<QuickSwitchCandidate> shown_;
  int current_ = -1;
};

// Opens the switcher in a dialog; a chosen row closes it and opens the
// channel through perform.
QCoro::Task<void> showQuickSwitch(QWidget* context, QuickSwitchDeps deps);

}  // namespace kivora
