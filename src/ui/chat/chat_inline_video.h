#pragma once
// A video of a message, played inside the conversation in a 16:9 box.
// Nothing is downloaded until play is pressed; then the bytes are written to
// a private temporary folder, the platform's player opens that file (within
// 15 seconds on the state's clock) and the picture shows with a play/pause
// button and a seek bar. The file and its folder go on every way out: a
// failure, a time-out, and a view removed at any step of the start.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QSlider;

namespace kivora {

class Clock;
class KIcon;
class MediaTempFolder;
class MessagePlayers;
class VideoPlayer;
template <typename T>
class ValueSignal;

inline constexpr int kVideoStartLimitMs = 15000;

// A written video and its player (not initialised yet); release() deletes
// the file and the folder.
struct VideoSource {
  std::unique_ptr<VideoPlayer> video;
  std::shared_ptr<MediaTempFolder> folder;
  void release();
};
// Writes `bytes` into a new private folder ("kivora-chat-media-…") as
// "video.webm", "video.mov" or "video.mp4" and makes a player on it. Throws
// PlayerError when writing fails (the folder is gone then) or there is no
// player.
std::shared_ptr<VideoSource> openVideoSource(QByteArray bytes, QString contentType, MessagePlayers* players);

class ChatInlineVideo : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    std::function<QCoro::Task<QByteArray>()> load;
    // Behind the play button until the video runs.
    std::function<QWidget*(QWidget* parent)> poster;
    // Asked before each start; false cancels it.
    std::function<bool()> beforePlay;
    QString contentType;
    QString playLabel;
    QString pauseLabel;
    QString unavailableLabel;
  };

  ChatInlineVideo(Inputs inputs, MessagePlayers* players, Clock& clock, const ValueSignal<bool>* windowVisible,
                  QWidget* parent = nullptr);
  ~ChatInlineVideo() override;

  bool loading() const { return loading_; }
  bool failed() const { return failed_; }
  VideoPlayer* player() const;
  KIcon* playButton() const { return play_; }
  KIcon* toggleButton() const { return toggle_; }
  QSlider* seekBar() const { return seek_; }
  // The start sequence; bound to the play button.
  QCoro::Task<void> play();
  // Pauses while playing; else plays, from the start once it ended.
  void togglePlayback();
  // Makes the poster anew (the attachment view revealed a sensitive video).
  void replacePoster();
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return w * 9 / 16; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void rebuild();
  void follow();
  void visibilityChanged();

  Inputs inputs_;
  MessagePlayers* players_;
  Clock& clock_;
  const ValueSignal<bool>* windowVisible_;
  std::shared_ptr<VideoSource> source_;
  std::shared_ptr<std::shared_ptr<VideoSource>> inFlight_;
  bool loading_ = false;
  bool failed_ = false;
  QPointer<QWidget> poster_;
  QPointer<QWidget> spinner_;
  KIcon* play_ = nullptr;
  KIcon* toggle_ = nullptr;
  QSlider* seek_ = nullptr;
  bool seeking_ = false;
};

}  // namespace kivora
