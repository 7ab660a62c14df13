/*
 * Decodes argv into Qt text and looks for one switch in the result.
 */
#include "runner/command_line.h"

#include <QStringDecoder>

namespace kivora {

QStringList commandLineArguments(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) {
    // A fresh decoder for each argument keeps errors apart; Stateless makes a sequence cut off at
    // the end an error too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(argv[i]));
    arguments.push_back(decoder.hasError() ? QString() : std::move(text));
  }
  return arguments;
}

bool startsMinimized(const QStringList& arguments) {
  return arguments.contains(QStringLiteral("--start-minimized"), Qt::CaseSensitive);
}

}  // namespace kivora
