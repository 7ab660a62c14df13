#include "model/attachments.h"

#include <QRegularExpression>

namespace kivora {

bool executableAttachment(const QString& fileName) {
  // Windows drops trailing dots and blanks, so "setup.exe. " still runs as
  // setup.exe; and "x.js:stream" names a data stream of x.js. The list holds
  // the scripts and also the native program and shortcut types (exe, com,
  // pif, cpl, hta, lnk, msc, wsf): refusing scripts while letting .exe
  // through would block nothing.
  static const QRegularExpression trailing(QStringLiteral("[. ]+\\z"));
  static const QRegularExpression executable(
      QStringLiteral("\\.(?:msi|bat|cmd|ps1|scr|js|vbs|jar|exe|com|pif|cpl|hta|lnk|msc|wsf)(?::[\\s\\S]*)?\\z"));
  QString name = fileName.trimmed().toLower();
  name.remove(trailing);
  return executable.match(name).hasMatch();
}

}  // namespace kivora
