#pragma once
// The inline player of a message's sound or voice note: a play/stop button,
// the recorded levels with the played part highlighted, and the time. The
// file is downloaded into memory (32 MiB for a playable copy, 25 MiB for
// the original) and played by the platform's player; a library sound
// ("library_sound") plays through a soundboard clip player of its own, at
// the application's volume, in the program's one soundboard slot, for its
// "duration_ms" (a 100 ms ticker moves its time), and not while the user is
// deafened. A playback belongs to
// the account and access token that started it: signing out, switching
// account, a new token, deafening oneself or hiding the window stops it. A
// change of focus alone stops nothing.
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "model/async/clock.h"
#include "model/async/serial_chain.h"
#include "services/media/soundboard_player_interface.h"
#include "model/json.h"
#include "ui/kit/image_rules.h"

namespace kivora {

class AudioPlayer;
class HttpApi;
class KIcon;
class MessagePlayers;
template <typename T>
class ValueSignal;

inline constexpr qint64 kPlaybackDownloadLimit = 33554432;  // 32 MiB
inline constexpr qint64 kOriginalAudioLimit = 26214400;     // 25 MiB

// The address a sound plays from, and how: "playback_url" when given; for an
// Ogg attachment without one, its "url" with "playback" set to "wav"
// (other parameters kept); else "url". Empty when there is nothing to play;
// `unparsable` for an address that cannot be read.
struct AudioSource {
  QString address;
  QString contentType;
  qint64 limit = kOriginalAudioLimit;
  bool wavForm = false;
  bool unparsable = false;
};
// A library sound plays its "playback_url" or "url" as it is: the WAV form is
// an attachment's.
AudioSource chatAudioSource(const Json& item, bool librarySound = false);
// The recorded length in milliseconds: "duration" in seconds, a library
// sound's "duration_ms".
qint64 chatAudioDuration(const Json& item, bool librarySound = false);
// Whether an item is a library sound (flagged "library_sound").
bool chatAudioLibrarySound(const Json& item);
// Whole minutes (not wrapped at 60), a colon and two digits of seconds.
QString chatAudioTime(qint64 ms);
// The levels drawn: the numbers of "waveform", each within 0 … 1.
QList<double> chatAudioLevels(const Json& item);
// The bars of a waveform `width` wide: ⌊width / 4⌋ within 1 … 48, each
// sampling the level at ⌊i × levels / bars⌋ (0.12 without levels).
QList<double> chatAudioBars(const QList<double>& levels, double width);

// What a playback reads of the state: who is signed in with which token,
// whether the user deafened themselves, whether the window is shown, and
// the change signals that say when to look again.
struct ChatAudioOwner {
  std::function<QString()> userId;
  std::function<std::optional<QString>()> accessToken;
  std::function<bool()> selfDeaf;
  QObject* notifier = nullptr;
  const ValueSignal<bool>* windowVisible = nullptr;
  // A clip player for a library sound; none: library sounds do not play.
  std::function<std::unique_ptr<SoundboardPlayer>(SoundboardPolicy)> soundboardPlayers;
  // Settings "voice"."app_volume" (1 when none).
  std::function<double()> appVolume;
};

class ChatAudio : public QWidget {
  Q_OBJECT
 public:
  ChatAudio(Json item, MessagePlayers* players, QPointer<HttpApi> api, ImageSources sources, ChatAudioOwner owner,
            std::function<QString(const QString&)> t, QWidget* parent = nullptr);
  ~ChatAudio() override;

  bool loading() const { return loading_; }
  bool playing() const { return playing_; }
  qint64 position() const { return position_; }
  qint64 duration() const { return duration_; }
  int generation() const { return generation_; }
  KIcon* button() const { return button_; }
  // The shown time: the position while playing, else the length.
  QString timeText() const;
  // Starts when idle, stops while playing, nothing while loading.
  void toggle();
  void stop();
  // The playback's account, token and view still hold.
  bool current() const;
  QSize sizeHint() const override;

 signals:
  void failed();

 private slots:
  void ownerChanged() { checkOwner(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QCoro::Task<void> start();
  QCoro::Task<void> startOperation(int generation, AudioSource source);
  QCoro::Task<void> startSound(int generation, QString address);
  void tick();
  void checkOwner();
  void refresh();

  Json item_;
  MessagePlayers* players_;
  QPointer<HttpApi> api_;
  ImageSources sources_;
  ChatAudioOwner owner_;
  std::function<QString(const QString&)> t_;
  std::unique_ptr<AudioPlayer> player_;
  std::unique_ptr<SoundboardPlayer> sound_;
  bool librarySound_ = false;
  int soundGeneration_ = 0;
  ScopedTimer ticker_;
  qint64 soundStartedAt_ = 0;
  SerialChain chain_;
  KIcon* button_ = nullptr;
  QList<double> levels_;
  bool loading_ = false;
  bool playing_ = false;
  bool everStarted_ = false;
  qint64 position_ = 0;
  qint64 duration_ = 0;
  int generation_ = 0;
  QString ownerId_;
  std::optional<QString> ownerToken_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kivora
