/*
 * Holds a subscription to one prompt object's Completed signal for its own lifetime and keeps the
 * first answer. The constructor subscribes, onCompleted() stores the outcome before it emits
 * completed(), and the destructor unsubscribes if the subscription had succeeded.
 */
#include "platform/linux/secret_service_prompt.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace kivora {

namespace {
const QString kPromptService = QStringLiteral("org.freedesktop.secrets");
const QString kPromptInterfaceName = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString kPromptSignal = QStringLiteral("Completed");
}  // namespace

SecretServicePrompt::SecretServicePrompt(QDBusConnection bus, QString path)
    : bus_(std::move(bus)), path_(std::move(path)) {
  listening_ =
      bus_.connect(kPromptService, path_, kPromptInterfaceName, kPromptSignal, this, SLOT(onCompleted(QDBusMessage)));
}

SecretServicePrompt::~SecretServicePrompt() {
  if (listening_)
    bus_.disconnect(kPromptService, path_, kPromptInterfaceName, kPromptSignal, this, SLOT(onCompleted(QDBusMessage)));
}

void SecretServicePrompt::onCompleted(const QDBusMessage& message) {
  if (finished_) return;
  const QList<QVariant> args = message.arguments();
  finished_ = true;
  // An answer without arguments counts as dismissed, so a malformed signal is not taken for
  // consent.
  dismissed_ = args.isEmpty() || args.first().toBool();
  if (args.size() > 1) result_ = args.at(1).value<QDBusVariant>().variant();
  emit completed();
}

}  // namespace kivora
