#pragma once
// The one panel both update screens show: the stage's title, the version and
// notes, the bar and its figures while a package moves, the failure, and the
// action, cancel and dismiss buttons that apply.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/design/kivora_theme.h"
#include "ui/screen_texts.h"

class QLabel;
class QProgressBar;
class QHBoxLayout;

namespace kivora {

class DesktopUpdater;
class KButton;
class KLiveText;
class MedicaoAtualizacao;

struct UpdatePanelParams {
  std::function<void()> onAction;
  std::optional<QString> versionLabel;
  QString releaseNotes;
  // A direct call or a voice channel is active.
  bool inCall = false;
  // None: no dismiss button.
  std::function<void()> onDismiss;
  QString actionKey = QStringLiteral("clientUpdateAction");
};

class UpdateProgressPanel : public QWidget {
  Q_OBJECT
 public:
  // `text` is the colour role of the texts on the surface it sits on.
  UpdateProgressPanel(DesktopUpdater& updater, ScreenTexts texts, KColorRole text, QWidget* parent = nullptr);

  void setParams(UpdatePanelParams params);
  // Every line and the row of buttons centred, for a panel that sits in a
  // centred column; left-aligned otherwise.
  void setCentred(bool centred);
  // One row for a strip across the window: the title, the version, the
  // failure or call notice and the buttons side by side, wrapping only when
  // the row is too narrow for them; notes and the download's figures go
  // below it. A panel stays compact once it is.
  void setCompact();

  QString title() const;
  // Every text the panel shows below its title, in order.
  QStringList lines() const;
  QProgressBar* bar() const { return bar_; }
  MedicaoAtualizacao* medicao() const { return medicao_; }
  // Null when the stage shows none.
  KButton* actionButton() const { return action_; }
  KButton* cancelButton() const { return cancel_; }
  KButton* dismissButton() const { return dismiss_; }

 private:
  void refresh();
  void rebuildButtons();

  DesktopUpdater& updater_;
  ScreenTexts texts_;
  UpdatePanelParams params_;
  KLiveText* title_;
  QLabel* version_;
  QLabel* notes_;
  QProgressBar* bar_;
  MedicaoAtualizacao* medicao_;
  QLabel* unknownTotal_;
  QLabel* retrying_;
  QLabel* failure_;
  QLabel* afterCall_;
  QWidget* buttonRow_;
  // The one row of a compact panel; null otherwise.
  QWidget* head_ = nullptr;
  QPointer<KButton> action_;
  QPointer<KButton> cancel_;
  QPointer<KButton> dismiss_;
  QString builtButtons_;
  bool focusPending_ = false;
  QPointer<QWidget> focusElsewhere_;
};

}  // namespace kivora
