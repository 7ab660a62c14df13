/*
 * Plays a voice message or a library sound in the chat and draws its waveform, progress and time.
 * The free functions turn the item's JSON into an address, a duration and bars; the widget runs
 * the playback. toggle() leads to start(), which goes on to startOperation() for downloaded audio
 * or startSound() for the soundboard, and stop() ends both. A generation number, raised by
 * start(), stop() and the destructor, lets a step that was waiting see that it is out of date.
 * Playback also belongs to the user and token it began with and ends when they change.
 */
#include "ui/chat/chat_audio.h"

#include <QGuiApplication>
#include <QPainter>
#include <QUrlQuery>
#include <cmath>

#include "data/api_error.h"
#include "data/http_api.h"
#include "model/async/detach.h"
#include "model/async/value_signal.h"
#include "model/format_error.h"
#include "platform/message_players.h"
#include "ui/chat/save_attachment.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_icon_data.h"
#include "ui/kit/k_toast.h"
#include "ui/layout/k_spinner.h"
#include "ui/chat/media_visibility.h"
#include "ui/design/kivora_context.h"

namespace kivora {

namespace {

constexpr int kButton = 32;
constexpr int kTimeWidth = 48;
constexpr int kWaveHeight = 36;
constexpr int kMaxWidth = 340;

// The parameter shares ownership of the player, so it lives in the coroutine's frame until the
// disposal is done, even though the widget is gone by then.
QCoro::Task<void> disposeAudio(std::shared_ptr<AudioPlayer> player) {
  QCoro::Task<void> disposing = player->dispose();
  co_await std::move(disposing);
}

QCoro::Task<void> disposeSound(std::shared_ptr<SoundboardPlayer> player) {
  QCoro::Task<void> disposing = player->dispose();
  co_await std::move(disposing);
}

// A playable copy that is too large: the original can be played instead.
bool tooLarge(const std::exception_ptr& e) {
  // Rethrown here because a stored exception shows its type only in a catch clause. The text has
  // to match exactly: with other wording startOperation() would report an error instead of trying
  // the original. For an ApiError the code counts only together with status 200.
  try {
    std::rethrow_exception(e);
  } catch (const FormatError& f) {
    return QString::fromUtf8(f.what()) == QLatin1String("File too large");
  } catch (const ApiError& a) {
    return a.code() == QLatin1String("file_unavailable") && a.status() == 200;
  } catch (...) {
  }
  return false;
}

}  // namespace

bool chatAudioLibrarySound(const Json& item) { return isTrue(item, "library_sound"); }

// Picks the first that fits: a prepared playback copy, an Ogg attachment requested as WAV, or the
// plain address. An empty address means there is nothing to play, and start() then returns
// quietly.
AudioSource chatAudioSource(const Json& item, bool librarySound) {
  AudioSource s;
  const QString playback = stringAt(item, "playback_url");
  const QString url = stringAt(item, "url");
  const QString type = stringAt(item, "content_type");
  if (!playback.isEmpty()) {
    s.address = playback;
    s.limit = kPlaybackDownloadLimit;
    const Json& pct = field(item, "playback_content_type");
    s.contentType = pct.is_null() ? QStringLiteral("audio/ogg") : stringAt(item, "playback_content_type");
    return s;
  }
  // Compared in lower case and as a prefix, so "Audio/Ogg; codecs=opus" matches as well.
  if (!librarySound && type.toLower().startsWith(QLatin1String("audio/ogg"))) {
    if (url.isEmpty()) return s;
    QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) {
      s.unparsable = true;
      return s;
    }
    QUrlQuery query(parsed);
    // Removes an existing value first, so the parameter occurs once: "a.ogg?x=1&playback=ogg"
    // becomes "a.ogg?x=1&playback=wav".
    query.removeAllQueryItems(QStringLiteral("playback"));
    query.addQueryItem(QStringLiteral("playback"), QStringLiteral("wav"));
    parsed.setQuery(query);
    s.address = parsed.toString(QUrl::FullyEncoded);
    s.contentType = QStringLiteral("audio/wav");
    s.limit = kPlaybackDownloadLimit;
    // Tells startOperation() that the original file is there to fall back on.
    s.wavForm = true;
    return s;
  }
  s.address = url;
  s.contentType = field(item, "content_type").is_null() ? QStringLiteral("audio/ogg") : type;
  return s;
}

// Library sounds give milliseconds, other items seconds: 2.5 becomes 2500. Anything that is not a
// finite, non-negative number counts as 0, and the upper bound keeps the rounding within qint64.
qint64 chatAudioDuration(const Json& item, bool librarySound) {
  const Json& d = field(item, librarySound ? "duration_ms" : "duration");
  if (!d.is_number()) return 0;
  const double ms = d.get<double>() * (librarySound ? 1 : 1000);
  if (!std::isfinite(ms) || ms < 0) return 0;
  return qint64(std::llround(std::min(ms, 1e15)));
}

// Drops the fraction of a second and does not roll over into hours: 65900 ms gives "1:05", 3600000
// ms "60:00".
QString chatAudioTime(qint64 ms) {
  const qint64 seconds = std::max<qint64>(0, ms / 1000);
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Entries that are not numbers are skipped, the rest forced into 0 to 1, so paintEvent() can
// multiply by the height without drawing beyond it.
QList<double> chatAudioLevels(const Json& item) {
  QList<double> out;
  const Json& w = field(item, "waveform");
  if (!w.is_array()) return out;
  for (const Json& v : w)
    if (v.is_number()) {
      const double x = v.get<double>();
      out << (std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0);
    }
  return out;
}

// One bar for every 4 pixels, from 1 to 48. Each bar takes one level by its share of the list:
// with 100 levels and 48 bars, bar 1 takes level 2 and bar 47 level 97. Fewer levels than bars are
// repeated, and without levels the wave is a flat 0.12.
QList<double> chatAudioBars(const QList<double>& levels, double width) {
  const int bars = std::clamp(int(std::floor(width / 4)), 1, 48);
  QList<double> out;
  out.reserve(bars);
  for (int i = 0; i < bars; ++i) out << (levels.isEmpty() ? 0.12 : levels[qsizetype(qint64(i) * levels.size() / bars)]);
  return out;
}

ChatAudio::ChatAudio(Json item, MessagePlayers* players, QPointer<HttpApi> api, ImageSources sources,
                     ChatAudioOwner owner, std::function<QString(const QString&)> t, QWidget* parent)
    : QWidget(parent),
      item_(std::move(item)),
      players_(players),
      api_(std::move(api)),
      sources_(std::move(sources)),
      owner_(std::move(owner)),
      t_(std::move(t)) {
  setObjectName(QStringLiteral("chat-audio-") + stringAt(item_, "id"));
  setMaximumWidth(kMaxWidth);
  librarySound_ = chatAudioLibrarySound(item_);
  levels_ = chatAudioLevels(item_);
  duration_ = chatAudioDuration(item_, librarySound_);
  const QPointer<ChatAudio> self(this);
  button_ = new KIcon(
      lineIcon(KLineGlyph::play), QStringLiteral("libraryPlay"),
      [self] {
        if (self) self->toggle();
      },
      this);
  button_->setObjectName(QStringLiteral("chat-audio-button"));
  // Every change of the state may end the playback's ownership.
  if (owner_.notifier) connect(owner_.notifier, SIGNAL(notified()), this, SLOT(ownerChanged()));
  if (owner_.windowVisible) connect(owner_.windowVisible, &ValueSignalBase::changed, this, [this] { checkOwner(); });
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { checkOwner(); });
  refresh();
}

// Marks the widget dead before anything else, so the sound policy refuses from here on. The
// players are released into detached tasks, because their disposal is asynchronous and a
// destructor cannot wait.
ChatAudio::~ChatAudio() {
  *alive_ = false;
  ++generation_;
  ticker_.cancel();
  if (player_) detach(disposeAudio(std::shared_ptr<AudioPlayer>(player_.release())), "audio player");
  if (sound_) detach(disposeSound(std::shared_ptr<SoundboardPlayer>(sound_.release())), "sound player");
}

QSize ChatAudio::sizeHint() const { return QSize(kMaxWidth, 48); }

// True while the user and token recorded by start() are still the present ones. Comparing the
// token as well ends the playback after a new login of the same user. Before the first start, or
// without the owner's getters, the answer is false.
bool ChatAudio::current() const {
  if (ownerId_.isEmpty() || !owner_.userId || !owner_.accessToken) return false;
  return owner_.userId() == ownerId_ && owner_.accessToken() == ownerToken_;
}

// Counts up during playback and shows the full length otherwise.
QString ChatAudio::timeText() const { return chatAudioTime(playing_ ? position_ : duration_); }

void ChatAudio::toggle() {
  if (loading_) return;
  if (playing_) {
    stop();
    return;
  }
  detach(start(), "audio");
}

// Checks what can be refused at once before it touches the state, then records the owner and takes
// a new generation. playing_ becomes true only when the start came through with owner and
// generation unchanged.
QCoro::Task<void> ChatAudio::start() {
  QPointer<ChatAudio> self(this);
  const AudioSource source = chatAudioSource(item_, librarySound_);
  if (source.unparsable) {
    showKToast(this, t_ ? t_(QStringLiteral("libraryUnavailable")) : QStringLiteral("libraryUnavailable"), {}, true);
    co_return;
  }
  if (source.address.isEmpty()) co_return;
  // The soundboard plays nothing to a deafened user: say so rather than
  // show a sound running in silence.
  if (librarySound_ && owner_.selfDeaf && owner_.selfDeaf()) {
    showKToast(this, t_ ? t_(QStringLiteral("soundDeafened")) : QStringLiteral("soundDeafened"), {}, true);
    co_return;
  }
  ownerId_ = owner_.userId ? owner_.userId() : QString();
  ownerToken_ = owner_.accessToken ? owner_.accessToken() : std::nullopt;
  everStarted_ = true;
  const int g = ++generation_;
  loading_ = true;
  refresh();
  bool failed = false;
  try {
    // Runs possibly after the widget is gone, so it looks at `self` first and returns an empty
    // task in that case.
    QCoro::Task<void> starting = chain_.run([self, g, source]() -> QCoro::Task<void> {
      if (!self) return []() -> QCoro::Task<void> { co_return; }();
      if (self->librarySound_) return self->startSound(g, source.address);
      return self->startOperation(g, source);
    });
    co_await std::move(starting);
    if (self && self->current() && self->generation_ == g) self->playing_ = true;
  } catch (...) {
    failed = true;
  }
  if (!self) co_return;
  if (failed) {
    showKToast(this, t_ ? t_(QStringLiteral("libraryUnavailable")) : QStringLiteral("libraryUnavailable"), {}, true);
    emit this->failed();
  }
  // A start that was overtaken leaves loading_ alone, as it may belong to a newer one.
  if (generation_ == g) loading_ = false;
  refresh();
}

// Downloads the audio and hands the bytes to the player. Owner and generation are checked again
// after the waits: if start() took generation 1 and stop() made it 2 during the download, the
// bytes are dropped.
QCoro::Task<void> ChatAudio::startOperation(int g, AudioSource source) {
  QPointer<ChatAudio> self(this);
  if (!current() || generation_ != g) co_return;
  const QString address = attachmentDownloadAddress(source.address, sources_);
  if (address.isEmpty() || !api_) throw FormatError("Unsafe file URL");
  QByteArray bytes;
  // The exception is kept for later because C++ does not allow co_await inside a catch clause, and
  // the fallback below has to wait for a second download.
  std::exception_ptr first;
  try {
    QCoro::Task<QByteArray> loading = api_->download(address, source.limit);
    bytes = co_await std::move(loading);
  } catch (...) {
    first = std::current_exception();
  }
  if (!self || !self->current() || self->generation_ != g) co_return;
  if (first) {
    // A WAV form beyond 32 MiB: the original Ogg plays instead, within
    // 25 MiB (the player decodes it).
    if (!source.wavForm || !tooLarge(first)) std::rethrow_exception(first);
    const QString original = attachmentDownloadAddress(stringAt(item_, "url"), sources_);
    if (original.isEmpty()) std::rethrow_exception(first);
    QCoro::Task<QByteArray> loading = api_->download(original, kOriginalAudioLimit);
    bytes = co_await std::move(loading);
    if (!self || !self->current() || self->generation_ != g) co_return;
    source.contentType = QStringLiteral("audio/ogg");
  }
  // Created at the first playback and used again for later ones; connecting inside this block
  // keeps the handlers from being attached twice.
  if (!player_) {
    player_ = players_ ? players_->audioPlayer() : nullptr;
    if (!player_) throw PlayerError("no audio player on this computer");
    connect(player_.get(), &AudioPlayer::positionChanged, this, [this](qint64 ms) {
      if (!current()) return;
      position_ = ms;
      refresh();
    });
    connect(player_.get(), &AudioPlayer::durationChanged, this, [this](qint64 ms) {
      // A player that reports no length yet leaves the duration from the item in place.
      if (!current() || ms <= 0) return;
      duration_ = ms;
      refresh();
    });
    connect(player_.get(), &AudioPlayer::completed, this, [this] { stop(); });
  }
  const QPointer<AudioPlayer> player(player_.get());
  QCoro::Task<void> playing = player_->play(std::move(bytes), source.contentType);
  co_await std::move(playing);
  if (!self || !player) co_return;
  // A stop or a change of owner may have come while play() was starting, so the player is stopped
  // here.
  if (!self->current() || self->generation_ != g) {
    QCoro::Task<void> stopping = player->stop();
    co_await std::move(stopping);
  }
}

QCoro::Task<void> ChatAudio::startSound(int g, QString address) {
  QPointer<ChatAudio> self(this);
  if (!current() || generation_ != g) co_return;
  const QString confined = attachmentDownloadAddress(address, sources_);
  if (confined.isEmpty()) throw FormatError("Unsafe file URL");
  // Ties the sound to this generation. Any later start or stop raises generation_, and mayPlay
  // below then says no.
  soundGeneration_ = g;
  if (!sound_) {
    if (!owner_.soundboardPlayers) throw PlayerError("no sound player in this build");
    SoundboardPolicy policy;
    // Needed besides `self`: a QPointer still points to the widget while its destructor body runs,
    // whereas this flag is already false there.
    const std::shared_ptr<bool> alive = alive_;
    policy.mayPlay = [self, alive] {
      return *alive && self && self->current() && self->soundGeneration_ == self->generation_ &&
             !(self->owner_.selfDeaf && self->owner_.selfDeaf());
    };
    std::function<double()> appVolume = owner_.appVolume;
    policy.volume = [appVolume] { return appVolume ? appVolume() : 1.0; };
    // One's own preview: no sender whose volume would count.
    policy.senderVolume = [](const QString&) { return 1.0; };
    sound_ = owner_.soundboardPlayers(std::move(policy));
    if (!sound_) throw PlayerError("no sound player in this build");
  }
  // Works on a copy, so item_ keeps its address and sender for the next start.
  Json sound = item_;
  sound["url"] = confined.toStdString();
  sound.erase("user_id");
  QCoro::Task<void> playing = sound_->play(std::move(sound));
  co_await std::move(playing);
  if (!self || !self->current() || self->generation_ != g) co_return;
  Clock& clock = KivoraContext(self).clock();
  // The position of a library sound is reckoned from this moment by tick(), every 100 ms, rather
  // than reported by a player as in startOperation().
  self->soundStartedAt_ = clock.monotonicMs();
  self->ticker_.setClock(clock);
  self->ticker_.startPeriodic(100, [self] {
    if (self) self->tick();
  });
}

// With a duration of 3000, 1250 ms after the start the position is 1250; from 3000 on, or once the
// owner has changed, the playback is stopped. The monotonic clock is unaffected by changes of the
// system time.
void ChatAudio::tick() {
  const qint64 elapsed = KivoraContext(this).clock().monotonicMs() - soundStartedAt_;
  if (current() && elapsed < duration_) {
    position_ = elapsed;
    refresh();
    return;
  }
  stop();
}

// Raises the generation first, which makes a start in progress give up at its next check. Stopping
// the audio player goes through the same chain_ as the starts, with a QPointer because the widget
// may release the player before its turn.
void ChatAudio::stop() {
  ++generation_;
  ticker_.cancel();
  playing_ = false;
  loading_ = false;
  position_ = 0;
  refresh();
  if (sound_) sound_->stop();
  const QPointer<AudioPlayer> player(player_.get());
  if (!player) return;
  detach(chain_.run([player]() -> QCoro::Task<void> {
    if (!player) return []() -> QCoro::Task<void> { co_return; }();
    return player->stop();
  }),
         "audio stop");
}

// Called on changes of owner, window and application state, which are frequent; without playback
// or loading there is nothing to end.
void ChatAudio::checkOwner() {
  if (!everStarted_ || (!playing_ && !loading_)) return;
  const bool visible = mediaMayPlay(owner_.windowVisible, this);
  if (current() && !(owner_.selfDeaf && owner_.selfDeaf()) && visible) return;
  stop();
}

// Carries the state over to button, accessible name and painting, so a change of playing_,
// loading_, position_ or duration_ is followed by a call to it. Without a translator the keys
// serve as text.
void ChatAudio::refresh() {
  if (button_) {
    button_->setIcon(lineIcon(playing_ ? KLineGlyph::stop : KLineGlyph::play));
    button_->setToolTip(t_ ? t_(playing_ ? QStringLiteral("libraryStop") : QStringLiteral("libraryPlay")) : QString());
    button_->setEnabled(!loading_);
  }
  const QString label = librarySound_ ? QStringLiteral("librarySounds") : QStringLiteral("recordVoice");
  setAccessibleName((t_ ? t_(label) : label) + QLatin1Char(' ') +
                    chatAudioTime(position_) + QStringLiteral(" / ") + chatAudioTime(duration_));
  update();
}

void ChatAudio::resizeEvent(QResizeEvent*) {
  if (button_) button_->setGeometry(0, (height() - kButton) / 2, kButton, kButton);
}

void ChatAudio::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  // The wave gets what button, gaps and time leave: 340 pixels wide, it starts at 40 and spans
  // 244. At least 1 keeps it positive in a very narrow widget.
  const QRectF wave(kButton + 8, (height() - kWaveHeight) / 2.0, std::max(1, width() - kButton - 16 - kTimeWidth),
                    kWaveHeight);
  const double progress = duration_ < 1 ? 0 : double(position_) / double(duration_);
  const QList<double> bars = chatAudioBars(levels_, wave.width());
  QColor rest = theme.colors.onSurfaceVariant.isValid() ? theme.colors.onSurfaceVariant : theme.colors.onSurface;
  rest.setAlphaF(0.4);
  for (qsizetype i = 0; i < bars.size(); ++i) {
    const double h = std::max(3.0, bars[i] * wave.height());
    const double x = wave.left() + (double(i) + 0.5) * wave.width() / double(bars.size());
    // A bar is lit when its start lies before the progress: of 48 bars at a quarter, bars 0 to 11.
    QPen pen(double(i) / double(bars.size()) < progress ? theme.colors.primary : rest, 2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(QPointF(x, wave.center().y() - h / 2), QPointF(x, wave.center().y() + h / 2));
  }
  if (loading_) {
    QPen ring(theme.colors.primary, 2);
    p.setPen(ring);
    // Angles are in sixteenths of a degree: three quarters of a circle from the top, centred on
    // the button.
    p.drawArc(QRectF(6, (height() - 20) / 2.0, 20, 20), 90 * 16, 270 * 16);
  }
  p.setPen(theme.colors.onSurfaceVariant);
  p.setFont(theme.text.labelMedium.font());
  p.drawText(QRectF(width() - kTimeWidth, 0, kTimeWidth, height()), Qt::AlignRight | Qt::AlignVCenter, timeText());
}

}  // namespace kivora
