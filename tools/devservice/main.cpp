// kivora-devservice --port N [--seed FILE] [--host 127.0.0.1] [--access-lifetime SECONDS]
//                   [--pictures DIR] [--generate-avatars N] [--seed-generate rail:G:F[:P] | sidebar:C:K]
// Prints one line when it listens:
//   kivora-devservice listening on http://127.0.0.1:PORT admin-token TOKEN
#include "core/dev_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <cstdio>

using kivora::devservice::DevService;

// Checks every option before the service is built. Exit code 2 means a bad argument and 1 a
// service that could not start; otherwise the event loop's own code is returned.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("kivora-devservice"));

  QCommandLineParser cli;
  cli.setApplicationDescription(QStringLiteral("Local development service for the Kivora client."));
  cli.addHelpOption();
  QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port to listen on; 0 picks a free one."),
                          QStringLiteral("N"), QStringLiteral("0"));
  // The defaults for the seed, pictures and media paths are macros fixed when the program is
  // built, so a run without options uses those locations.
  QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed file to load."), QStringLiteral("FILE"),
                          QStringLiteral(KIVORA_DEVSERVICE_SEED));
  QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Loopback address to bind (127.0.0.1 only)."),
                          QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
  QCommandLineOption lifetime(QStringLiteral("access-lifetime"), QStringLiteral("Access token lifetime in seconds."),
                              QStringLiteral("SECONDS"), QStringLiteral("900"));
  QCommandLineOption pictures(QStringLiteral("pictures"), QStringLiteral("Folder of the seed's pictures."),
                              QStringLiteral("DIR"), QStringLiteral(KIVORA_DEVSERVICE_PICTURES));
  QCommandLineOption media(QStringLiteral("media"),
                           QStringLiteral("Folder of the seed's sounds, videos and documents."), QStringLiteral("DIR"),
                           QStringLiteral(KIVORA_DEVSERVICE_MEDIA));
  QCommandLineOption avatars(QStringLiteral("generate-avatars"),
                             QStringLiteral("Serve N more public avatars, drawn on request, for load tests."),
                             QStringLiteral("N"), QStringLiteral("0"));
  QCommandLineOption generate(
      QStringLiteral("seed-generate"),
      QStringLiteral("Add generated records to the seed: rail:GUILDS:FOLDERS[:PINS] or sidebar:CHANNELS:CATEGORIES."),
      QStringLiteral("SPEC"));
  cli.addOptions({port, seed, host, lifetime, pictures, media, avatars, generate});
  // On --help or an unknown option, process() ends the program itself, so the code below sees only
  // command lines that parsed.
  cli.process(app);

  bool portOk = false;
  const uint portValue = cli.value(port).toUInt(&portOk);
  // The upper bound matters because the value is narrowed to quint16 later: 65536 would turn into
  // 0 and quietly pick a free port. A negative number or other text already fails in toUInt.
  if (!portOk || portValue > 65535) {
    std::fprintf(stderr, "kivora-devservice: --port needs a number from 0 to 65535\n");
    return 2;
  }
  // QHostAddress parses literal addresses and looks up no names, so "localhost" gives a null
  // address and is refused below, as is the IPv6 loopback "::1".
  const QHostAddress address(cli.value(host));
  // The service has no access control worth the name beyond its tokens; it
  // must never be reachable from another machine.
  if (address != QHostAddress(QHostAddress::LocalHost)) {
    std::fprintf(stderr, "kivora-devservice: only 127.0.0.1 is allowed as --host\n");
    return 2;
  }
  bool lifetimeOk = false;
  const qint64 lifetimeValue = cli.value(lifetime).toLongLong(&lifetimeOk);
  // Zero is refused along with negative numbers, so the service is not started with tokens that
  // have no lifetime at all.
  if (!lifetimeOk || lifetimeValue <= 0) {
    std::fprintf(stderr, "kivora-devservice: --access-lifetime needs a positive number of seconds\n");
    return 2;
  }

  bool avatarsOk = false;
  const qint64 avatarCount = cli.value(avatars).toLongLong(&avatarsOk);
  // Zero is valid here and is the default, meaning no extra avatars; one million itself is still
  // accepted.
  if (!avatarsOk || avatarCount < 0 || avatarCount > 1000000) {
    std::fprintf(stderr, "kivora-devservice: --generate-avatars needs a count from 0 to 1000000\n");
    return 2;
  }

  kivora::devservice::SeedGenerate generated;
  QString generateError;
  // The option has no default, so the parser is also called with an empty text when
  // --seed-generate is not given. The message it writes to generateError is printed as it is.
  if (!kivora::devservice::parseSeedGenerate(cli.value(generate), &generated, &generateError)) {
    std::fprintf(stderr, "kivora-devservice: %s\n", qPrintable(generateError));
    return 2;
  }

  // The options are filled in completely before the constructor receives them.
  DevService::Options options;
  options.generate = generated;
  options.picturesDir = cli.value(pictures);
  options.mediaDir = cli.value(media);
  options.generatedAvatars = avatarCount;
  options.seedPath = cli.value(seed);
  options.accessLifetimeSeconds = lifetimeValue;
  // Declared after app, so the service is destroyed before the application object that its Qt
  // parts rely on.
  DevService service(options);
  QString error;
  if (!service.start(address, quint16(portValue), &error)) {
    std::fprintf(stderr, "kivora-devservice: %s\n", qPrintable(error));
    return 1;
  }
  // Prints the port the service reports and not portValue, because with --port 0 the number is
  // known only after start() has bound it.
  std::printf("kivora-devservice listening on http://127.0.0.1:%u admin-token %s\n", unsigned(service.port()),
              qPrintable(service.adminToken()));
  // Output to a pipe is normally held in a buffer, so a script waiting for this line would not see
  // it while exec() runs unless it is flushed.
  std::fflush(stdout);
  return app.exec();
}
