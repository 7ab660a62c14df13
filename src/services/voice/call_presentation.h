#pragma once
// The desktop presentation of a running call: the main window shrunk to a
// small always-on-top call window (and back to where it was), and the
// runner's native call overlay, which only receives the people to show.
#include <QPointer>
#include <QRect>
#include <optional>

#include "engine/method_channel.h"
#include "model/async/serial_chain.h"
#include "platform/window_manager.h"
#include "services/voice/call_presentation_interface.h"

namespace kivora {

class DesktopCallPresentation final : public CallPresentation {
  Q_OBJECT
 public:
  static constexpr int kMaxPeople = 6;
  static constexpr int kMaxNameLength = 48;

  // Without a window the compact window is unavailable (its operations do
  // nothing); the channel carries "callOverlay".
  DesktopCallPresentation(WindowManager* window, MethodChannel channel, QObject* parent = nullptr);
  ~DesktopCallPresentation() override;

  bool compact() const override { return compact_; }
  QCoro::Task<void> enter() override;
  QCoro::Task<void> restore() override;
  QCoro::Task<void> overlay(std::vector<Json> people, bool visible) override;
  void dispose() override;

  // What an overlay entry shows of a name: line breaks and tabs become
  // spaces, and at most 48 user-perceived characters stay.
  static QString overlayName(const QString& name);

 private:
  struct Transition;
  void restoreWindow();
  void finishTransition();
  static QCoro::Task<void> nothingToSend();
  static QCoro::Task<void> sendStep(QPointer<DesktopCallPresentation> self, QString key, Json argument);

  WindowManager* window_;
  MethodChannel channel_;
  bool compact_ = false;
  bool busy_ = false;
  bool disposed_ = false;
  std::shared_ptr<Transition> transition_;
  std::optional<QRect> savedBounds_;
  bool wasMaximized_ = false;
  bool wasAlwaysOnTop_ = false;
  std::optional<QString> overlayKey_;
  SerialChain overlayChain_;
};

}  // namespace kivora
