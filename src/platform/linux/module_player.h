#pragma once
// One player of the message-player module, with the changes it reports as a
// signal (platform/linux/message_player_audio.cpp).
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "model/async/signal_until.h"
#include "platform/linux/message_player_abi.h"
#include "platform/message_players.h"

namespace kivora {

class ModulePlayer : public QObject {
  Q_OBJECT
 public:
  ModulePlayer(const KivoraMessagePlayerModule* module, bool video)
      : module_(module), player_(module->create({this, &onChanged, video ? &onFrame : nullptr}, video)) {}
  ~ModulePlayer() override { module_->destroy(player_); }

  const KivoraMessagePlayerModule* module() const { return module_; }
  KivoraMessagePlayer* player() const { return player_; }
  int status() const { return module_->status(player_); }
  const QImage& frame() const { return frame_; }

  // Sets the file and waits until it can play or fails.
  QCoro::Task<void> open(QString file) {
    const QByteArray address = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded).toUtf8();
    module_->setSource(player_, address.constData());
    QCoro::Task<void> opening = opened();
    co_await std::move(opening);
  }

  // Plays `bytes` of `contentType` from memory; waits as open() does.
  QCoro::Task<void> openBytes(QByteArray bytes, QString contentType) {
    const QByteArray hint = contentType.toUtf8();
    module_->setSourceBytes(player_, bytes.constData(), bytes.size(), hint.constData());
    QCoro::Task<void> opening = opened();
    co_await std::move(opening);
  }

 signals:
  void changed();
  void frameArrived();

 private:
  QCoro::Task<void> opened() {
    QPointer<ModulePlayer> self(this);
    // The module reports several changes at once while it opens a source.
    auto settled = signalUntil(this, &ModulePlayer::changed,
                               [this] { return status() != kKivoraPlayerLoading && status() != kKivoraPlayerEmpty; });
    co_await settled;
    if (!self || self->status() == kKivoraPlayerFailed) throw PlayerError("the player cannot open the sound");
  }

  static void onChanged(void* context) { emit static_cast<ModulePlayer*>(context)->changed(); }
  static void onFrame(void* context, const unsigned char* rgba, int w, int h, int stride) {
    auto* self = static_cast<ModulePlayer*>(context);
    self->frame_ = QImage(rgba, w, h, stride, QImage::Format_RGBA8888).copy();
    emit self->frameArrived();
  }

  const KivoraMessagePlayerModule* module_;
  KivoraMessagePlayer* player_;
  QImage frame_;
};

}  // namespace kivora
