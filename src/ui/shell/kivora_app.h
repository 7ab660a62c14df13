#pragma once
// The application's top view: it provides the one state to every view below
// it, keeps the theme in force, and frames every page (the opening, the
// break reminder, then the root view filling the rest).
#include <QWidget>

namespace kivora {

class KivoraOpening;
class KivoraState;
class KivoraStateContext;
class RootView;
class ThemeController;

class KivoraApp : public QWidget {
  Q_OBJECT
 public:
  static constexpr char kTitle[] = "Kivora by Pellam \u00b7 0.3.88";

  explicit KivoraApp(KivoraState& state, QWidget* parent = nullptr);

  RootView* root() const { return root_; }
  KivoraOpening* opening() const { return opening_; }

 private:
  void refresh();
  // The state's language as the toolkit's default locale.
  void applyLocale();

  KivoraState& state_;
  // A child: the views below reach it through checked pointers, so the
  // order in which the children go does not matter.
  KivoraStateContext* context_;
  ThemeController* theme_ = nullptr;
  KivoraOpening* opening_;
  RootView* root_;
};

}  // namespace kivora
