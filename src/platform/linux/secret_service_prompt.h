#pragma once
// One prompt of the desktop's secret service (an unlock, a new collection):
// listens for its Completed signal before the prompt is shown, so an answer
// that comes before the reply to Prompt is not missed.
#include <QDBusConnection>
#include <QObject>
#include <QVariant>

namespace kivora {

class SecretServicePrompt final : public QObject {
  Q_OBJECT
 public:
  SecretServicePrompt(QDBusConnection bus, QString path);
  ~SecretServicePrompt() override;

  bool listening() const { return listening_; }
  bool finished() const { return finished_; }
  bool dismissed() const { return dismissed_; }
  const QVariant& result() const { return result_; }

 signals:
  void completed();

 private slots:
  void onCompleted(const QDBusMessage& message);

 private:
  QDBusConnection bus_;
  QString path_;
  bool listening_ = false;
  bool finished_ = false;
  bool dismissed_ = true;
  QVariant result_;
};

}  // namespace kivora
