#pragma once
// A button that picks one of a few values from a menu: an anchored menu
// below it at the desktop width (leaving a popover it sits in open), the
// toolkit's popup menu below that width.
#include <QPointer>
#include <QWidget>
#include <any>
#include <functional>
#include <optional>
#include <vector>
#include "ui/kit/k_icon_data.h"

#include <QMenu>

namespace kivora {

template <typename T>
struct KMenuOption {
  T value;
  // Shown as it stands: callers translate.
  QString label;
  // None: the option shows no check state.
  std::optional<bool> checked;
};

class KSelectionMenuButton : public QWidget {
  Q_OBJECT
 public:
  struct Choice {
    std::any value;
    QString label;
    std::optional<bool> checked;
  };

  template <typename T>
  static KSelectionMenuButton* make(QString tooltip, std::vector<KMenuOption<T>> options,
                                    std::function<void(const T&)> onSelected, bool enabled = true,
                                    std::optional<KIconData> icon = std::nullopt, QWidget* child = nullptr,
                                    QWidget* parent = nullptr) {
    std::vector<Choice> choices;
    choices.reserve(options.size());
    for (KMenuOption<T>& o : options) choices.push_back(Choice{std::any(std::move(o.value)), o.label, o.checked});
    auto picked = [onSelected = std::move(onSelected)](const std::any& v) {
      if (const T* value = std::any_cast<T>(&v); value && onSelected) onSelected(*value);
    };
    return new KSelectionMenuButton(std::move(tooltip), std::move(choices), std::move(picked), enabled, std::move(icon),
                                    child, parent);
  }

  KSelectionMenuButton(QString tooltip, std::vector<Choice> choices, std::function<void(const std::any&)> onSelected,
                       bool enabled, std::optional<KIconData> icon, QWidget* child, QWidget* parent = nullptr);

  // Opens the menu (nothing when disabled).
  void open();
  bool choiceEnabled() const { return enabled_; }
  // The narrow layout's open popup menu, if any.
  QMenu* popupMenu() const { return popup_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  void openDesktop();
  void openNarrow();

  QString tooltip_;
  std::vector<Choice> choices_;
  std::function<void(const std::any&)> onSelected_;
  bool enabled_;
  std::optional<KIconData> icon_;
  QWidget* child_;
  QPointer<QMenu> popup_;
  bool hovered_ = false;
};

}  // namespace kivora
