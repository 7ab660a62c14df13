#pragma once
// Short sounds from the program's own assets: one player per sound, loaded,
// played once or looped, and released when done. Each player opens a stream
// on the sound server while it lives.
#include <QObject>
#include <QString>
#include <memory>
#include <stdexcept>
#include <qcoro/qcorotask.h>

namespace kivora {

struct AlertAudioError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class AlertPlayer : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~AlertPlayer() override = default;

  // Loads the sound at `source` (a "qrc:" or file address); throws
  // AlertAudioError when it cannot be read or decoded.
  virtual QCoro::Task<void> load(QString source) = 0;
  // 0 to 1.
  virtual void setVolume(double volume) = 0;
  virtual void setLooping(bool looping) = 0;
  virtual void play() = 0;
  virtual void stop() = 0;

 signals:
  // A sound played once has ended (never for a looping one).
  void completed();
};

class AlertAudio {
 public:
  virtual ~AlertAudio() = default;
  virtual std::unique_ptr<AlertPlayer> createPlayer() = 0;
};

// Through Qt Multimedia's sound effects, on the desktop's sound server. They
// live in the sound module at `modulePath` (an absolute path), opened when the
// first player is made; without a usable module no player is made, and the
// alerts go on silently.
std::unique_ptr<AlertAudio> systemAlertAudio(QString modulePath);

// Where the program's sound module is installed: beside the program.
QString soundModulePath();

}  // namespace kivora
