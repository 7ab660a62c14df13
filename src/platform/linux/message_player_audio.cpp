#include "platform/linux/message_player_audio.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <qcoro/qcorosignal.h>

#include "platform/linux/message_player_abi.h"
#include "platform/linux/module_player.h"

namespace kivora {

namespace {

const KivoraMessagePlayerModule* openPlayerModule(const QString& path) {
  auto refuse = [&path](const QString& why) -> const KivoraMessagePlayerModule* {
    qDebug().noquote() << "Kivora: message players unavailable:" << path << why;
    return nullptr;
  };
  if (!QFileInfo(path).isAbsolute()) return refuse(QStringLiteral("is not an absolute path"));
  if (!QFileInfo(path).isFile()) return refuse(QStringLiteral("is missing"));
  // Kept loaded for the rest of the run, as the sound module is.
  void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return refuse(QString::fromLocal8Bit(dlerror()));
  auto entry = reinterpret_cast<KivoraMessagePlayerEntry>(dlsym(handle, KIVORA_MESSAGE_PLAYER_ENTRY));
  const KivoraMessagePlayerModule* module = entry ? entry() : nullptr;
  if (!module || module->version != kKivoraMessagePlayerVersion) {
    dlclose(handle);
    return refuse(QStringLiteral("is not a message-player module of this version"));
  }
  return module;
}

class ModuleAudioPlayer final : public AudioPlayer {
 public:
  explicit ModuleAudioPlayer(const KivoraMessagePlayerModule* module) : module_(module) {}

  QCoro::Task<void> play(QByteArray bytes, QString contentType) override {
    QPointer<ModuleAudioPlayer> self(this);
    release();
    player_ = std::make_unique<ModulePlayer>(module_, false);
    ModulePlayer* p = player_.get();
    connect(p, &ModulePlayer::changed, this, [this, p] {
      if (player_.get() != p) return;
      emit positionChanged(p->module()->position(p->player()));
      const qint64 d = p->module()->duration(p->player());
      if (d != lastDuration_) {
        lastDuration_ = d;
        emit durationChanged(d);
      }
      if (p->status() == kKivoraPlayerEnded && !ended_) {
        ended_ = true;
        emit completed();
      }
    });
    ended_ = false;
    lastDuration_ = -1;
    try {
      // The bytes play from memory: nothing of the sound reaches the disk.
      QCoro::Task<void> opening = p->openBytes(std::move(bytes), std::move(contentType));
      co_await std::move(opening);
    } catch (...) {
      if (self && self->player_.get() == p) self->release();
      throw;
    }
    if (!self || self->player_.get() != p) co_return;
    module_->play(p->player());
  }

  QCoro::Task<void> stop() override {
    release();
    co_return;
  }

  QCoro::Task<void> dispose() override {
    release();
    co_return;
  }

 private:
  void release() {
    if (player_) module_->stop(player_->player());
    player_.reset();
  }

  const KivoraMessagePlayerModule* module_;
  std::unique_ptr<ModulePlayer> player_;
  qint64 lastDuration_ = -1;
  bool ended_ = false;
};

class ModuleVideoPlayer final : public VideoPlayer {
 public:
  ModuleVideoPlayer(const KivoraMessagePlayerModule* module, QString file)
      : player_(std::make_unique<ModulePlayer>(module, true)), file_(std::move(file)) {
    connect(player_.get(), &ModulePlayer::changed, this, &VideoPlayer::changed);
    connect(player_.get(), &ModulePlayer::frameArrived, this, &VideoPlayer::changed);
  }

  QCoro::Task<void> initialise() override {
    if (!player_) throw PlayerError("disposed");
    QCoro::Task<void> opening = player_->open(file_);
    co_await std::move(opening);
  }
  void play() override {
    if (player_) player_->module()->play(player_->player());
  }
  void pause() override {
    if (player_) player_->module()->pause(player_->player());
  }
  void seek(qint64 ms) override {
    if (player_) player_->module()->seek(player_->player(), ms);
  }
  bool playing() const override { return player_ && player_->module()->playing(player_->player()); }
  bool ended() const override { return player_ && player_->status() == kKivoraPlayerEnded; }
  bool failed() const override { return player_ && player_->status() == kKivoraPlayerFailed; }
  qint64 position() const override { return player_ ? player_->module()->position(player_->player()) : 0; }
  qint64 duration() const override { return player_ ? player_->module()->duration(player_->player()) : 0; }
  QImage frame() const override { return player_ ? player_->frame() : QImage(); }
  QCoro::Task<void> dispose() override {
    player_.reset();
    co_return;
  }

 private:
  std::unique_ptr<ModulePlayer> player_;
  QString file_;
};

class ModuleMessagePlayers final : public MessagePlayers {
 public:
  explicit ModuleMessagePlayers(QString path) : path_(std::move(path)) {}
  std::unique_ptr<AudioPlayer> audioPlayer() override {
    if (!open()) return nullptr;
    return std::make_unique<ModuleAudioPlayer>(module_);
  }
  std::unique_ptr<VideoPlayer> videoPlayer(QString file) override {
    if (!open()) return nullptr;
    return std::make_unique<ModuleVideoPlayer>(module_, std::move(file));
  }

 private:
  bool open() {
    if (!opened_) {
      opened_ = true;
      module_ = openPlayerModule(path_);
    }
    return module_ != nullptr;
  }
  QString path_;
  bool opened_ = false;
  const KivoraMessagePlayerModule* module_ = nullptr;
};

}  // namespace

QString messagePlayerModulePath() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kivora-message-players.so"));
}

std::unique_ptr<MessagePlayers> systemMessagePlayers(QString modulePath) {
  return std::make_unique<ModuleMessagePlayers>(std::move(modulePath));
}

}  // namespace kivora
