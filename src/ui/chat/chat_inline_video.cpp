/*
 * Steers one video through the fields source_, loading_ and failed_. play() carries the bytes from
 * inputs_.load through openVideoSource into an initialised player and stores it in source_;
 * rebuild() derives from the three fields which child widgets show. From then on the player's
 * changed signal drives follow(), which copies position and play state into the controls and asks
 * for the repaint that draws the current frame. Closing is a detached closeSource, so neither
 * play() nor the destructor waits for it.
 */
#include "ui/chat/chat_inline_video.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QVBoxLayout>
#include <climits>

#include "model/async/clock.h"
#include "model/async/detach.h"
#include "model/async/value_signal.h"
#include "platform/media_temp_folder.h"
#include "platform/message_players.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_icon_data.h"
#include "ui/layout/k_spinner.h"
#include "ui/chat/media_visibility.h"

namespace kivora {

namespace {

constexpr double kVideoRadius = 8;
// Height of the bottom strip that resizeEvent gives to the controls and paintEvent keeps free of
// the picture; both must use the same value.
constexpr int kControls = 36;

// Disposes the player, then lets go of the file, also when the disposal
// failed (that failure is passed on).
QCoro::Task<void> closeSource(std::shared_ptr<VideoSource> source) {
  // The by-value pointer lives in the coroutine frame, so the source outlasts a view that is
  // destroyed while dispose() is suspended.
  if (!source) co_return;
  std::exception_ptr failure;
  try {
    if (source->video) {
      QCoro::Task<void> disposing = source->video->dispose();
      co_await std::move(disposing);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  source->release();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void VideoSource::release() {
  // The player goes before the folder that holds its file. Both fields end up null, so a second
  // call does nothing.
  video.reset();
  if (folder) folder->release();
  folder.reset();
}

std::shared_ptr<VideoSource> openVideoSource(QByteArray bytes, QString contentType, MessagePlayers* players) {
  auto source = std::make_shared<VideoSource>();
  source->folder = std::make_shared<MediaTempFolder>(QStringLiteral("kivora-chat-media-"));
  const QString file = source->folder->write(QStringLiteral("video.") + videoFileExtension(contentType), bytes);
  // An empty path means the write failed. The folder is released before the throw, as the caller
  // gets no source to close.
  if (file.isEmpty()) {
    source->release();
    throw PlayerError("cannot write the video");
  }
  source->video = players ? players->videoPlayer(file) : nullptr;
  if (!source->video) {
    source->release();
    throw PlayerError("no video player on this computer");
  }
  return source;
}

ChatInlineVideo::ChatInlineVideo(Inputs inputs, MessagePlayers* players, Clock& clock,
                                 const ValueSignal<bool>* windowVisible, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), players_(players), clock_(clock), windowVisible_(windowVisible) {
  setObjectName(QStringLiteral("chat-inline-video"));
  if (inputs_.poster) poster_ = inputs_.poster(this);
  if (poster_) poster_->lower();
  const QPointer<ChatInlineVideo> self(this);
  play_ = new KIcon(
      lineIcon(KLineGlyph::play), QString(),
      [self] {
        if (self) detach(self->play(), "video");
      },
      this);
  play_->setObjectName(QStringLiteral("chat-video-play"));
  play_->setToolTip(inputs_.playLabel);
  play_->setAccessibleName(inputs_.playLabel);
  toggle_ = new KIcon(
      lineIcon(KLineGlyph::play), QString(),
      [self] {
        if (self) self->togglePlayback();
      },
      this);
  toggle_->setObjectName(QStringLiteral("chat-video-toggle"));
  seek_ = new QSlider(Qt::Horizontal, this);
  seek_->setObjectName(QStringLiteral("chat-video-seek"));
  connect(seek_, &QSlider::sliderMoved, this, [this](int value) {
    if (VideoPlayer* p = player()) p->seek(value);
  });
  if (windowVisible_) connect(windowVisible_, &ValueSignalBase::changed, this, [this] { visibilityChanged(); });
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { visibilityChanged(); });
  // Must come last: rebuild() and the layout it runs dereference all three controls.
  rebuild();
}

ChatInlineVideo::~ChatInlineVideo() {
  // The player goes, and the file and its folder with it, without waiting.
  if (source_) detach(closeSource(std::move(source_)), "video close");
  // Shares its box with a suspended play(). Moving the source out leaves null there, so when
  // play() resumes it finds nothing to store or to close a second time.
  if (inFlight_ && *inFlight_) detach(closeSource(std::move(*inFlight_)), "video close");
}

VideoPlayer* ChatInlineVideo::player() const { return source_ ? source_->video.get() : nullptr; }

QSize ChatInlineVideo::sizeHint() const { return QSize(470, 470 * 9 / 16); }

// The view can be deleted at each co_await, so after one the members may be touched only once
// `self` has been checked; `pending` lives in the coroutine frame and stays usable. A refusal by
// beforePlay comes before any state changes and leaves the view as it was.
QCoro::Task<void> ChatInlineVideo::play() {
  if (loading_) co_return;
  if (inputs_.beforePlay && !inputs_.beforePlay()) co_return;
  QPointer<ChatInlineVideo> self(this);
  loading_ = true;
  failed_ = false;
  rebuild();
  // The source while it is pending: the view's destructor closes it at once
  // when the view goes during the start.
  auto pending = std::make_shared<std::shared_ptr<VideoSource>>();
  inFlight_ = pending;
  bool failure = false;
  try {
    QCoro::Task<QByteArray> loading = inputs_.load();
    QByteArray bytes = co_await std::move(loading);
    if (self) {
      *pending = openVideoSource(std::move(bytes), inputs_.contentType, players_);
      QCoro::Task<void> opening = (*pending)->video->initialise();
      // The limit of 15000 ms covers only the opening of the player; the download above is not
      // counted.
      QCoro::Task<void> limited = clock_.timeout(std::move(opening), kVideoStartLimitMs);
      co_await std::move(limited);
      // `*pending` is null if the destructor has already taken the source.
      if (self && *pending) {
        self->source_ = std::move(*pending);
        pending->reset();
        // Connected before play(), so a change signalled during the start already reaches
        // follow(). The view is the connection's context, which ends the connection with the view
        // and keeps `raw` valid.
        connect(self->source_->video.get(), &VideoPlayer::changed, self, [raw = self.data()] { raw->follow(); });
        self->source_->video->play();
      }
    }
  } catch (...) {
    // Only a local flag is set, because the view, and failed_ with it, may be gone by now.
    failure = true;
  }
  // A source that was never stored (a failure, a time-out) is closed here,
  // so no file stays behind.
  if (*pending) detach(closeSource(std::move(*pending)), "video close");
  if (!self) co_return;
  inFlight_.reset();
  if (failure) failed_ = true;
  loading_ = false;
  rebuild();
}

void ChatInlineVideo::replacePoster() {
  // The QPointer clears itself on delete, so without a poster factory the checks below see null.
  delete poster_.data();
  if (inputs_.poster) poster_ = inputs_.poster(this);
  if (poster_) {
    poster_->show();
    // A new child is stacked on top of its siblings; unless lowered, the poster would cover the
    // play button.
    poster_->lower();
  }
  rebuild();
}

void ChatInlineVideo::togglePlayback() {
  VideoPlayer* p = player();
  if (!p) return;
  if (p->playing()) {
    p->pause();
  } else {
    if (p->ended()) p->seek(0);
    p->play();
  }
  follow();
}

// Only pauses: when the window is visible again, the video waits for the toggle.
void ChatInlineVideo::visibilityChanged() {
  const bool on = mediaMayPlay(windowVisible_, this);
  if (!on)
    if (VideoPlayer* p = player(); p && p->playing()) p->pause();
}

void ChatInlineVideo::follow() {
  VideoPlayer* p = player();
  if (!p) return;
  const qint64 duration = p->duration();
  seek_->setEnabled(duration > 0);
  // With no duration yet the range is 0 to 1 and the bar is disabled; a duration of 90000 gives 0
  // to 90000, and anything above INT_MAX is cut to it.
  seek_->setRange(0, int(std::clamp<qint64>(duration > 0 ? duration : 1, 1, INT_MAX)));
  // The handle is left alone while the user drags it. setValue() here does not emit sliderMoved,
  // so following the playback causes no seek.
  if (!seek_->isSliderDown()) seek_->setValue(int(std::clamp<qint64>(p->position(), 0, seek_->maximum())));
  toggle_->setIcon(lineIcon(p->playing() ? KLineGlyph::pause : KLineGlyph::play));
  toggle_->setToolTip(p->playing() ? inputs_.pauseLabel : inputs_.playLabel);
  update();
}

// Idle shows poster and play button, loading shows poster and spinner, running shows toggle and
// seek bar. Call it after each change of source_, loading_ or failed_.
void ChatInlineVideo::rebuild() {
  const bool running = source_ && !failed_;
  if (poster_) poster_->setVisible(!running);
  play_->setVisible(!running && !loading_ && !failed_);
  toggle_->setVisible(running && !(player() && player()->failed()));
  seek_->setVisible(running && !(player() && player()->failed()));
  if (loading_ && !spinner_) {
    spinner_ = new KSpinner(this);
    spinner_->show();
  } else if (!loading_ && spinner_) {
    delete spinner_.data();
  }
  // A spinner made just now has no geometry yet. The null event is fine because resizeEvent never
  // reads it.
  resizeEvent(nullptr);
  if (running) follow();
  update();
}

void ChatInlineVideo::resizeEvent(QResizeEvent*) {
  const QRect box = rect();
  if (poster_) poster_->setGeometry(box);
  const QSize ps = play_->sizeHint();
  play_->setGeometry(QRect(box.center() - QPoint(ps.width() / 2, ps.height() / 2), ps));
  if (spinner_) {
    const QSize ss = spinner_->sizeHint();
    spinner_->setGeometry(QRect(box.center() - QPoint(ss.width() / 2, ss.height() / 2), ss));
  }
  // In a 470 by 264 box the toggle is 32 square at (4, 230), and the seek bar starts at (40, 228)
  // and is 422 wide, leaving 8 at the right.
  toggle_->setGeometry(4, height() - kControls + 2, kControls - 4, kControls - 4);
  seek_->setGeometry(kControls + 4, height() - kControls, std::max(10, width() - kControls - 12), kControls);
}

void ChatInlineVideo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const KivoraTheme& theme = KivoraTheme::of(this);
  const KivoraSurfaces surfaces = KivoraSurfaces::of(this);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), kVideoRadius, kVideoRadius);
  p.fillPath(clip, surfaces.field);
  p.setClipPath(clip);
  VideoPlayer* v = player();
  const bool broken = failed_ || (v && v->failed());
  if (!broken && v) {
    const QImage frame = v->frame();
    const QRectF area(0, 0, width(), height() - kControls);
    if (!frame.isNull()) {
      // Fits the whole frame above the controls: 1920 by 1080 in an area of 470 by 228 becomes 405
      // by 228, centred with 32.5 of background on each side.
      QSizeF s = frame.size().scaled(area.size().toSize(), Qt::KeepAspectRatio);
      QRectF target(QPointF(0, 0), s);
      target.moveCenter(area.center());
      p.drawImage(target, frame);
    }
    return;
  }
  if (broken) {
    p.setPen(theme.colors.onSurfaceVariant);
    p.setFont(theme.text.bodyMedium.font());
    p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextWordWrap, inputs_.unavailableLabel);
  }
}

}  // namespace kivora
