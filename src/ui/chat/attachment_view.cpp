/*
 * Turns the attachments of a message into widgets and measures the room they need. The tile's
 * context is first copied into an environment, then a list builds one view per attachment, and
 * each view settles its form once, in its constructor. Picture, audio, video and file forms get a
 * child widget inside a context region; the notes for expired, hidden and reviewed files are
 * painted directly. Heights are worked out from the same form rules without building widgets, so
 * the two paths must stay in step. Uncovering a sensitive attachment is recorded in the keeper,
 * from which a later view of the same attachment restores it.
 */
#include "ui/chat/attachment_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "data/http_api.h"
#include "model/async/detach.h"
#include "model/files/chat_archive.h"
#include "model/format_error.h"
#include "model/async/clock.h"
#include "ui/chat/chat_inline_video.h"
#include "ui/chat/file_preview_dialog.h"
#include "ui/chat/message_tile_layout.h"
#include "ui/chat/notice_rules.h"
#include "ui/chat/part_keeper.h"
#include "ui/chat/save_attachment.h"
#include "ui/chat/sensitive_picture.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/context_region.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_icon_data.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/kivora_image.h"
#include "ui/kit/perform.h"

namespace kivora {

namespace {

// Applies to the inline video only; a file preview loads under HttpApi::kDefaultDownloadLimit
// instead.
constexpr qint64 kVideoDownloadLimit = 104857600;  // 100 MiB

// The arguments are taken by value so that they live in the coroutine's own frame while the
// download is suspended. A destroyed api or an empty address is reported as an exception, which
// reaches whoever awaits the task.
QCoro::Task<QByteArray> downloadFile(QPointer<HttpApi> api, QString address, qint64 limit) {
  if (!api || address.isEmpty()) throw FormatError("Unsafe file URL");
  QCoro::Task<QByteArray> loading = api->download(address, limit);
  QByteArray bytes = co_await std::move(loading);
  co_return bytes;
}

// The large view of a picture: the whole file, contained in at most 950 by
// 650 (less in a small window), with a close button at its corner.
QCoro::Task<void> showLargePicture(QPointer<QWidget> context, Json attachment) {
  if (!context) co_return;
  const AttachmentMetrics& m = kAttachmentMetrics;
  // The 48 pixels come off the window's whole width and height, not off each side. An 800 by 600
  // window leaves 752 by 552, which is inside the 950 by 650 bounds and so becomes the size of the
  // box.
  const QSize room = context->window()->size() - QSize(48, 48);
  const double maxW = std::min(m.dialogMaxWidth, double(room.width()));
  const double maxH = std::min(m.dialogMaxHeight, double(room.height()));
  KDialogBuilder builder = [attachment, maxW, maxH](KDialogHost& dialog) -> QWidget* {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("attachment-large"));
    // The floor of 120 keeps the box usable, and its size positive, in a tiny window. The size has
    // to be fixed before the picture's options and the button's position are read from it below.
    box->setFixedSize(int(std::max(120.0, maxW)), int(std::max(120.0, maxH)));
    KivoraImage::Options o;
    o.fit = KImageFit::contain;
    o.width = box->width();
    o.height = box->height();
    o.errorBuilder = [](QWidget* parent, const QString&) -> QWidget* {
      return new KAdaptiveIcon(lineIcon(KLineGlyph::picture), 32, std::nullopt, QString(), parent);
    };
    auto* image = new KivoraImage(stringAt(attachment, "url"), o, box);
    image->setGeometry(box->rect());
    // The handler holds the dialog host by reference, so the button must not outlive the dialog
    // that it closes.
    auto* close = new KIcon(
        lineIcon(KLineGlyph::close), QStringLiteral("close"), [&dialog] { dialog.close(std::nullopt); }, box);
    close->setObjectName(QStringLiteral("attachment-large-close"));
    const QSize s = close->sizeHint();
    // The box has no layout, so the button is placed by hand, 8 pixels in from the top and right
    // edges.
    close->setGeometry(box->width() - s.width() - 8, 8, s.width(), s.height());
    close->raise();
    return box;
  };
  QCoro::Task<std::optional<std::any>> shown = showKivoraDialog(std::move(builder), context);
  co_await std::move(shown);
}

}  // namespace

// Copies out of the context what the views need, so that they don't hold on to the context itself.
// The message id is not set here: AttachmentsPart::create() adds it, and without it stateKey()
// could not tell one message's attachments from another's.
AttachmentEnvironment attachmentEnvironment(const TileContext& context) {
  AttachmentEnvironment env;
  env.t = context.t;
  const bool teen = context.viewer && context.viewer->teen();
  // A teen viewer gets "blur_all" whatever filter is stored. keepKey() makes the same
  // substitution, so a change to one must be made in the other.
  env.filter = teen ? QStringLiteral("blur_all") : context.sensitiveFilter;
  env.relationships = context.relationships;
  // Forms depend on the time, so height() and tileAttachments() prefer context.now in the same
  // way. A valid context.now gives the measured height and the built views the same moment to
  // judge by.
  env.now = context.now.isValid() ? context.now : QDateTime::currentDateTimeUtc();
  env.sources = context.sources;
  env.api = context.api;
  env.players = context.players;
  env.clock = context.clock;
  env.owner.userId = context.currentUserId;
  env.owner.accessToken = context.accessToken;
  env.owner.selfDeaf = context.selfDeaf;
  env.owner.soundboardPlayers = context.soundboardPlayers;
  env.owner.appVolume = context.appVolume;
  env.owner.notifier = context.notifier;
  env.owner.windowVisible = context.windowVisible;
  env.keeper = context.keeper;
  return env;
}

// The handlers capture copies of the address, name and sources, never the references passed in,
// because a menu can be used after this call has returned. Copying needs no live widget; saving
// does nothing once the owner is gone.
std::vector<MenuAction> attachmentActions(QWidget* context, const Json& attachment, const AttachmentEnvironment& env) {
  const QString url = stringAt(attachment, "url");
  const QString name = attachmentFileName(attachment);
  MenuAction copy;
  copy.label = QStringLiteral("copy");
  copy.icon = lineIcon(KLineGlyph::copy);
  copy.onTap = [url] {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(url);
  };
  MenuAction save;
  save.label = QStringLiteral("attach");
  save.icon = lineIcon(KLineGlyph::download);
  save.enabled = !url.isEmpty();
  const QPointer<QWidget> owner(context);
  const QPointer<HttpApi> api = env.api;
  const ImageSources sources = env.sources;
  save.onTap = [owner, api, sources, url, name] {
    if (!owner) return;
    KAction step = [owner, api, sources, url, name] { return saveAttachment(owner, api, sources, url, name); };
    // A tap handler has nobody to await the task, so it is detached and runs on by itself.
    detach(perform(owner, std::move(step)), "save attachment");
  };
  return {copy, save};
}

// form_ is computed from attachment_, own_ and env_, so it must stay declared after them in the
// class: members are initialized in declaration order, whatever the order of this list. The form
// is not worked out again later, even if time passes an expiry.
AttachmentView::AttachmentView(Json attachment, bool own, QString authorId, AttachmentEnvironment env, QWidget* parent)
    : QWidget(parent),
      attachment_(std::move(attachment)),
      own_(own),
      authorId_(std::move(authorId)),
      env_(std::move(env)),
      form_(attachmentForm(attachment_, own_, env_.now)) {
  setObjectName(QStringLiteral("attachment-view"));
  // Worked out for every form, but only the picture and the video act on it.
  blurred_ = attachmentBlurred(attachment_, env_.filter, uploaderIsFriend(own_, authorId_, env_.relationships));
  // Has to be known before the switch, because buildPicture() uses it to decide whether the
  // picture starts uncovered. Without a keeper, a blurred attachment starts covered.
  revealed_ = blurred_ && env_.keeper && env_.keeper->revealed(stateKey());
  QWidget* child = nullptr;
  switch (form_) {
    case AttachmentForm::image:
      child = buildPicture();
      break;
    case AttachmentForm::audio:
      audio_ = new ChatAudio(attachment_, env_.players, env_.api, env_.sources, env_.owner, env_.t);
      child = audio_;
      break;
    case AttachmentForm::video:
      child = buildVideo();
      break;
    case AttachmentForm::file:
      child = buildChip();
      break;
    default:
      break;
  }
  if (child) {
    const QPointer<AttachmentView> self(this);
    const Json a = attachment_;
    const AttachmentEnvironment e = env_;
    // The menu's actions are made when the region asks for them. The guarded pointer yields an
    // empty menu if the view has already been destroyed.
    region_ = new ContextRegion(
        true,
        [self, a, e]() -> std::vector<MenuAction> {
          return self ? attachmentActions(self, a, e) : std::vector<MenuAction>();
        },
        child, this);
  }
  // These three forms are only painted and have no child widget, so a screen reader would find no
  // text in them without an accessible name.
  if (form_ == AttachmentForm::expired) {
    setAccessibleName(env_.text(QStringLiteral("fileExpired")) + QStringLiteral(" · ") +
                      stringAt(attachment_, "filename"));
  } else if (form_ == AttachmentForm::hiddenSafety) {
    setAccessibleName(env_.text(QStringLiteral("fileHiddenSafety")));
  } else if (form_ == AttachmentForm::review) {
    setAccessibleName(env_.text(attachmentReviewKey(attachment_)));
  }
}

QWidget* AttachmentView::buildPicture() {
  SensitivePicture::Options o;
  // Pictures with an "asset:" address fill their frame and may be cropped; others are shown whole
  // within it.
  o.fit = stringAt(attachment_, "url").startsWith(QLatin1String("asset:")) ? KImageFit::cover : KImageFit::contain;
  o.thumbnail = !isTrue(attachment_, "animated");
  o.blurred = blurred_;
  o.radius = kAttachmentMetrics.imageRadius;
  o.cover = SensitivePicture::Cover::label;
  o.coverText = env_.text(QStringLiteral("sensitive"));
  picture_ = new SensitivePicture(stringAt(attachment_, "url"), o);
  picture_->setObjectName(QStringLiteral("attachment-picture"));
  // Runs before the reveal callback is installed, so restoring an earlier choice does not record
  // it a second time.
  if (revealed_) picture_->reveal();
  const QPointer<AttachmentView> self(this);
  picture_->setOnReveal([self] {
    if (self) self->markRevealed();
  });
  picture_->setOnOpen([self] {
    if (self) self->open();
  });
  return picture_;
}

// The player receives closures rather than data. The loader captures the api and the address but
// not the view, while the poster and the play check read the view's current blur state through a
// guarded pointer each time they are called.
QWidget* AttachmentView::buildVideo() {
  ChatInlineVideo::Inputs in;
  const QString address = attachmentDownloadAddress(stringAt(attachment_, "url"), env_.sources);
  const QPointer<HttpApi> api = env_.api;
  in.load = [api, address] { return downloadFile(api, address, kVideoDownloadLimit); };
  const QPointer<AttachmentView> self(this);
  const QString thumbnail = stringAt(attachment_, "thumbnail_url");
  const QString sensitive = env_.text(QStringLiteral("sensitive"));
  in.poster = [self, thumbnail, sensitive](QWidget* parent) -> QWidget* {
    // While the video is covered, a text label takes the place of the thumbnail, so the thumbnail
    // is not even requested.
    if (self && self->blurred_ && !self->revealed_) {
      auto* cover = new QLabel(sensitive, parent);
      cover->setObjectName(QStringLiteral("chat-video-sensitive"));
      cover->setAlignment(Qt::AlignCenter);
      setThemedTextColor(cover, [](const KivoraTheme& t) { return t.colors.onSurface; });
      return cover;
    }
    if (thumbnail.isEmpty()) return nullptr;
    KivoraImage::Options o;
    o.fit = KImageFit::contain;
    o.thumbnail = true;
    return new KivoraImage(thumbnail, o, parent);
  };
  // Decides whether a press may start playback. A clear video gives true at once. For a blurred
  // one the first press sets revealed_ and gives false, and the second finds revealed_ set and
  // gives true. A view that is gone gives false.
  in.beforePlay = [self]() {
    if (!self) return false;
    if (self->blurred_ && !self->revealed_) {
      // The first press shows the poster; the next one plays.
      self->markRevealed();
      // Must come after markRevealed(): the poster closure checks revealed_ and would otherwise
      // produce the cover again.
      if (self->video_) self->video_->replacePoster();
      return false;
    }
    return true;
  };
  in.contentType = QStringLiteral("video/mp4");
  in.playLabel = env_.text(QStringLiteral("livePlayClip"));
  in.pauseLabel = env_.text(QStringLiteral("chatPauseVideo"));
  in.unavailableLabel = env_.text(QStringLiteral("chatPreviewUnavailable"));
  // The environment's clock is optional; the system clock stands in when none was given.
  video_ = new ChatInlineVideo(std::move(in), env_.players, env_.clock ? *env_.clock : Clock::system(),
                               env_.owner.windowVisible);
  video_->setMaximumWidth(int(kAttachmentMetrics.videoMaxWidth));
  return video_;
}

// The address and the preview kind decide the buttons. With no address the file button has no
// action and there is no download button. With an address but no preview kind the file button
// saves. With both, the file button opens the preview and a second button saves.
QWidget* AttachmentView::buildChip() {
  auto* chip = new QWidget;
  chip->setObjectName(QStringLiteral("attachment-chip"));
  auto* row = new QHBoxLayout(chip);
  row->setContentsMargins(10, 6, 10, 6);
  row->setSpacing(8);
  const QString url = stringAt(attachment_, "url");
  const QString kind = chatPreviewKind(attachment_);
  const QPointer<AttachmentView> self(this);
  std::function<void()> press;
  if (!url.isEmpty())
    press = [self, kind] {
      if (!self) return;
      if (kind.isEmpty())
        self->save();
      else
        self->open();
    };
  fileButton_ = new KIcon(lineIcon(KLineGlyph::file),
                          kind.isEmpty() ? QStringLiteral("attach") : QStringLiteral("chatOpenPreview"), press, chip);
  fileButton_->setObjectName(QStringLiteral("attachment-file"));
  row->addWidget(fileButton_);
  // Kept as a member because open() hands the same name to the preview.
  chipName_ = attachmentFileName(attachment_);
  auto* name = new QLabel(chipName_, chip);
  name->setObjectName(QStringLiteral("attachment-name"));
  // The name comes from the service, and a label left to detect the format itself could render
  // markup in it. Plain text shows such characters as they are.
  name->setTextFormat(Qt::PlainText);
  name->setMinimumWidth(0);
  // Together with the zero minimum width, this stops a long name from widening the chip. The label
  // takes whatever the buttons leave and is cut off there.
  name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  name->setFont(KivoraTheme::of(this).text.bodyMedium.font());
  setThemedTextColor(name, [](const KivoraTheme& t) { return t.colors.onSurface; });
  row->addWidget(name, 1);
  if (!kind.isEmpty() && !url.isEmpty()) {
    downloadButton_ = new KIcon(
        lineIcon(KLineGlyph::download), QStringLiteral("download"),
        [self] {
          if (self) self->save();
        },
        chip);
    downloadButton_->setObjectName(QStringLiteral("attachment-download"));
    row->addWidget(downloadButton_);
  }
  return chip;
}

// Runs the menu's own save action, so the buttons and the menu cannot drift apart. It is found by
// its label, so renaming "attach" in attachmentActions() without changing it here would make this
// silently do nothing.
void AttachmentView::save() {
  for (const MenuAction& a : attachmentActions(this, attachment_, env_))
    if (a.label == QLatin1String("attach") && a.onTap) a.onTap();
}

void AttachmentView::open() {
  if (form_ == AttachmentForm::image) {
    // Opening a covered picture only uncovers it; the large view, which has no blur of its own,
    // needs another call.
    if (picture_ && picture_->covered()) {
      picture_->reveal();
      return;
    }
    detach(showLargePicture(QPointer<QWidget>(this), attachment_), "picture");
    return;
  }
  const QString kind = chatPreviewKind(attachment_);
  // Without a preview kind there is nothing to open, and the call ends without effect.
  if (kind.isEmpty()) return;
  const QString address = attachmentDownloadAddress(stringAt(attachment_, "url"), env_.sources);
  const QPointer<HttpApi> api = env_.api;
  FilePreviewLoad load = [api, address] { return downloadFile(api, address, HttpApi::kDefaultDownloadLimit); };
  const QPointer<AttachmentView> self(this);
  // The preview may still be open when the view is gone, so its save button goes through a guarded
  // pointer.
  std::function<void()> saving = [self] {
    if (self) self->save();
  };
  detach(openChatFilePreview(QPointer<QWidget>(this), kind, std::move(load), chipName_, std::move(saving)),
         "file preview");
}

// Fits the region to the visible content rather than to the full row. A video in a view 600 wide
// gets 470, and in one 300 wide gets 300. Only a picture sets its own height; the others take the
// view's, which the list assigned from heightAt(). Painted notes have no region and are skipped.
void AttachmentView::resizeEvent(QResizeEvent*) {
  if (!region_) return;
  const double w = width();
  if (form_ == AttachmentForm::image) {
    const QSizeF s = attachmentImageSize(attachment_, w);
    region_->setGeometry(0, 0, int(s.width()), int(s.height()));
  } else if (form_ == AttachmentForm::video) {
    region_->setGeometry(0, 0, int(std::min(kAttachmentMetrics.videoMaxWidth, w)), height());
  } else if (form_ == AttachmentForm::audio) {
    region_->setGeometry(0, 0, int(std::min(kAttachmentMetrics.audioMaxWidth, w)), height());
  } else {
    region_->setGeometry(0, 0, int(std::min(kAttachmentMetrics.chipMaxWidth, w)), height());
  }
}

void AttachmentView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  const KivoraSurfaces surfaces = KivoraSurfaces::of(this);
  const AttachmentMetrics& m = kAttachmentMetrics;
  if (form_ == AttachmentForm::file) {
    // The half-pixel inset centres the one-pixel pen inside the pixels, which keeps the line
    // sharp. At a view width of 600 the box runs from 0.5 to 419.5, so its border covers 0 to 420,
    // the same width resizeEvent() gives the region.
    const QRectF box(0.5, 0.5, std::min(m.chipMaxWidth, double(width())) - 1, height() - 1);
    QPainterPath path;
    path.addRoundedRect(box, 10, 10);
    p.fillPath(path, surfaces.container);
    p.setPen(QPen(surfaces.line, 1));
    p.drawPath(path);
    return;
  }
  if (form_ == AttachmentForm::expired) {
    p.setFont(theme.text.bodySmall.font());
    p.setPen(theme.colors.onSurfaceVariant);
    const QString line =
        env_.text(QStringLiteral("fileExpired")) + QStringLiteral(" · ") + stringAt(attachment_, "filename");
    // Measured with the painter's font, which must already be set, so that the shortened line fits
    // as drawn.
    p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(p.font()).elidedText(line, Qt::ElideRight, width()));
    return;
  }
  // Pictures, audio and video are drawn by their child widgets, so only the two panels go further.
  if (form_ != AttachmentForm::hiddenSafety && form_ != AttachmentForm::review) return;
  const QString text = env_.text(form_ == AttachmentForm::review ? attachmentReviewKey(attachment_)
                                                                 : QStringLiteral("fileHiddenSafety"));
  p.setFont(theme.text.bodySmall.font());
  const QFontMetricsF fm(p.font());
  const double icon = 18;
  // The panel hugs its text: 10 before the icon, 18 for it, 8 between and 12 after, 48 in all. A
  // text 100 wide gives a panel of 148, and the text's room below is 148 - 18 - 30 = 100. In a
  // view only 100 wide, 52 remain and the text is shortened. These numbers must change together.
  const double w = std::min(double(width()), 10 + icon + 8 + fm.horizontalAdvance(text) + 12);
  const QRectF box(0.5, 0.5, w - 1, height() - 1);
  QPainterPath path;
  path.addRoundedRect(box, 8, 8);
  p.fillPath(path, surfaces.container);
  p.setPen(QPen(surfaces.line, 1));
  p.drawPath(path);
  KAdaptiveIcon::paint(p, QRectF(10, (height() - icon) / 2, icon, icon),
                       lineIcon(form_ == AttachmentForm::review ? KLineGlyph::clock : KLineGlyph::shield),
                       theme.colors.onSurfaceVariant, this);
  p.setPen(theme.colors.onSurfaceVariant);
  p.drawText(QRectF(10 + icon + 8, 0, w - icon - 30, height()), Qt::AlignLeft | Qt::AlignVCenter,
             fm.elidedText(text, Qt::ElideRight, w - icon - 30));
}

AttachmentList::AttachmentList(const std::vector<std::pair<Json, bool>>& attachments, QString authorId,
                               AttachmentEnvironment env, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("attachments"));
  for (const auto& [a, own] : attachments) {
    auto* v = new AttachmentView(a, own, authorId, env, this);
    // A view that draws nothing is deleted at once, which also removes it from this parent. views_
    // therefore holds just the ones that take space, and resizeEvent() adds no gap for the rest.
    if (v->form() == AttachmentForm::none) {
      delete v;
      continue;
    }
    views_.push_back(v);
  }
}

// Stacks the views with a gap after each. Heights of 40 and 52 put the second view at 46. The
// position is kept as a double and cut to whole pixels only when placed, so fractions don't add up
// to a drift. The spacing must match attachmentListHeight().
void AttachmentList::resizeEvent(QResizeEvent*) {
  double y = 0;
  for (AttachmentView* v : views_) {
    const double h = v->heightAt(width());
    v->setGeometry(0, int(y), width(), int(h));
    y += h + kAttachmentMetrics.gap;
  }
}

std::vector<std::pair<Json, bool>> tileAttachments(const Message& message, const TileContext& context) {
  std::vector<std::pair<Json, bool>> out;
  const Json& list = field(message.json(), "attachments");
  if (!list.is_array()) return out;
  const bool notice = isNoticeMessage(message.json());
  std::optional<qsizetype> picture;
  if (notice)
    picture = noticePictureIndex(message.json(), context.now.isValid() ? context.now : QDateTime::currentDateTimeUtc());
  const QString authorId = message.author().id();
  // The check for an empty id matters: a message without an author id would otherwise match an
  // empty viewer id and count as the viewer's own.
  const bool own = !notice && !authorId.isEmpty() && authorId == context.viewerId;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The picture's index refers to the original array, so the loop counts every element,
    // including those it skips for not being objects.
    if (!list[i].is_object() || (picture && qsizetype(i) == *picture)) continue;
    out.emplace_back(list[i], own);
  }
  return out;
}

// Adds the gap only between attachments that take space. Heights of 40, 0 and 52 give 40 + 6 + 52
// = 98. The sum is rounded up so that a fractional picture height does not lose its last row.
double attachmentListHeight(const std::vector<std::pair<Json, bool>>& attachments, double width, const QDateTime& now) {
  double h = 0;
  bool first = true;
  for (const auto& [a, own] : attachments) {
    const double one = attachmentHeight(a, attachmentForm(a, own, now), width);
    if (one <= 0) continue;
    if (!first) h += kAttachmentMetrics.gap;
    h += one;
    first = false;
  }
  return std::ceil(h);
}

// Looks at the elements before their forms are judged, so a message whose attachments all draw
// nothing still applies, with a height of 0.
bool AttachmentsPart::applies(const Message& message, const TileContext& context) const {
  return !tileAttachments(message, context).empty();
}

double AttachmentsPart::height(const Message& message, double width, const TileContext& context) const {
  return attachmentListHeight(tileAttachments(message, context), width,
                              context.now.isValid() ? context.now : QDateTime::currentDateTimeUtc());
}

// The message id must be set before the environment is moved into the list, since each view builds
// its reveal key from it. A notice passes no author, so nobody's friendship is looked up by its
// sender.
QWidget* AttachmentsPart::create(const Message& message, const TileContext& context, QWidget* parent) const {
  const bool notice = isNoticeMessage(message.json());
  AttachmentEnvironment env = attachmentEnvironment(context);
  env.messageId = message.id();
  return new AttachmentList(tileAttachments(message, context), notice ? QString() : message.author().id(),
                            std::move(env), parent);
}

QString AttachmentsPart::keepKey(const Message& message, const TileContext& context) const {
  // What the list shows: its attachments as received, whether each is the
  // viewer's own, and the filter and friendship that decide the blur.
  const std::vector<std::pair<Json, bool>> shown = tileAttachments(message, context);
  const bool notice = isNoticeMessage(message.json());
  const bool teen = context.viewer && context.viewer->teen();
  std::string key = teen ? std::string("blur_all") : context.sensitiveFilter.toStdString();
  // Friendship is asked with own as false because ownership is marked per attachment below. Two
  // attachments from a stranger under "blur_strangers" give "blur_strangers|s", then "|x" and the
  // attachment's JSON twice.
  key += uploaderIsFriend(false, notice ? QString() : message.author().id(), context.relationships) ? "|f" : "|s";
  for (const auto& [a, own] : shown) {
    key += own ? "|o" : "|x";
    key += a.dump();
  }
  return QString::fromStdString(key);
}

// Sets the flag for this view and, when there is a keeper, stores the choice for later ones.
// Without a keeper it lasts only as long as the view.
void AttachmentView::markRevealed() {
  revealed_ = true;
  if (env_.keeper) env_.keeper->reveal(stateKey());
}

// The constructor reads and markRevealed() writes under this key, so both must build it here. An
// attachment without an id is told apart by its address.
QString AttachmentView::stateKey() const {
  const QString id = stringAt(attachment_, "id");
  return attachmentStateKey(env_.messageId, id.isEmpty() ? stringAt(attachment_, "url") : id);
}

}  // namespace kivora
