#pragma once
// A picture by address: "asset:" plus a packaged path, a service path or an
// absolute address. Service pictures come through the signed-in user's byte
// cache (fetched once, shared by every view of the address); a placeholder
// shows while they load and an error view when they fail. Decoded off the
// interface thread at the size shown; the previous picture stays until the
// next one is ready, so a variant change never flashes blank.
#include <QMovie>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include "ui/kit/image_bytes_cache.h"
#include "ui/kit/image_decoder.h"
#include "ui/kit/image_rules.h"

class QBuffer;

namespace kivora {

class KivoraImage : public QWidget {
  Q_OBJECT
 public:
  // A view standing for the picture while it loads.
  using ViewBuilder = std::function<QWidget*(QWidget* parent)>;
  // A view standing for a failed picture; may give nothing.
  using ErrorBuilder = std::function<QWidget*(QWidget* parent, const QString& error)>;

  struct Options {
    std::optional<double> width;
    std::optional<double> height;
    KImageFit fit = KImageFit::cover;
    ErrorBuilder errorBuilder;
    ViewBuilder placeholder;
    // Ask for the still thumbnail of service files.
    bool thumbnail = false;
    // Load the full variant while the pointer is over the picture.
    bool fullOnHover = false;
    // Clip the picture to the circle of its box, anti-aliased (avatars).
    bool circle = false;
    // Clip it to its box with rounded corners (a server's tile).
    double cornerRadius = 0;
  };

  enum class Shown { placeholder, picture, error };

  KivoraImage(QString url, Options options, QWidget* parent = nullptr);
  ~KivoraImage() override;

  void setUrl(QString url);
  void setCornerRadius(double radius);
  const QString& url() const { return url_; }
  // What the view shows now.
  Shown shown() const { return shown_; }
  // The address of the current load (empty for an asset).
  const QString& address() const { return address_; }
  const QPixmap& pixmap() const { return pixmap_; }
  bool playing() const { return movie_ && movie_->state() == QMovie::Running; }
  QString error() const { return error_; }
  // Loads again; after a failure the next load fetches anew.
  void reload();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void load();
  void loadAsset();
  void settled(const ImageBytesPtr& bytes, quint64 ticket);
  void decoded(const ImageBytesPtr& bytes, quint64 ticket, bool full, bool motionOn, QString key, DecodedImage image);
  void showPlaceholder();
  void showError(const QString& error);
  void setStandIn(QWidget* view);
  void stopMovie();
  std::optional<int> widthPx() const;
  std::optional<int> heightPx() const;

  QString url_;
  Options options_;
  QString address_;
  bool hovered_ = false;
  Shown shown_ = Shown::placeholder;
  ImageBytesPtr pending_;
  // Taken before each load and compared when its bytes or its picture come
  // back: a superseded load never replaces the current one.
  quint64 ticket_ = 0;
  QPixmap pixmap_;
  QString error_;
  QPointer<QWidget> standIn_;
  // An animation plays from its own copy of the bytes.
  std::unique_ptr<QBuffer> movieBytes_;
  std::unique_ptr<QMovie> movie_;
  QSize decodedFor_;
};

}  // namespace kivora
