/*
 * Pure functions turn an updater stage, a manifest or a progress reading into the keys, texts and
 * yes/no answers that the update screens display. Stages map to text keys, which the caller still
 * has to look up, while manifest and progress values come back as finished text. A manifest value
 * of the wrong type ends as an empty string rather than an error.
 */
#include "ui/updates/update_screen_rules.h"

namespace kivora {

bool updateWorking(UpdateStage stage) {
  return stage == UpdateStage::checking || stage == UpdateStage::downloading || stage == UpdateStage::verifying ||
         stage == UpdateStage::installing;
}

QString updateTitleKey(UpdateStage stage) {
  switch (stage) {
    case UpdateStage::checking:
      return QStringLiteral("updateChecking");
    case UpdateStage::downloading:
      return QStringLiteral("updateDownloading");
    case UpdateStage::paused:
      return QStringLiteral("updatePaused");
    case UpdateStage::verifying:
      return QStringLiteral("updateVerifying");
    case UpdateStage::ready:
      return QStringLiteral("updateReadyMobile");
    case UpdateStage::installing:
      return QStringLiteral("updateInstalling");
    case UpdateStage::error:
      return QStringLiteral("updateErrorTitle");
    // Naming these two stages instead of a default lets a compiler with switch warnings point out
    // a stage added later.
    case UpdateStage::current:
    case UpdateStage::available:
      break;
  }
  return QStringLiteral("clientUpdateAvailable");
}

QString updateActionKey(UpdateStage stage, const QString& actionKey) {
  switch (stage) {
    case UpdateStage::ready:
      return QStringLiteral("openUpdatePackage");
    case UpdateStage::paused:
      return QStringLiteral("updateResume");
    case UpdateStage::error:
      return QStringLiteral("updateRetry");
    default:
      break;
  }
  return actionKey;
}

QString releaseNotes(const Json& manifest, const QString& language) {
  const Json& notas = field(manifest, "notas");
  // A non-null "notas" wins whatever its type, so a number there gives empty notes even when
  // "notes" holds text.
  const Json& value = notas.is_null() ? field(manifest, "notes") : notas;
  if (value.is_object()) {
    const Json& own = field(value, language.toStdString());
    // With language "pt" and {"en": "Fixes\nMore"}, there is no own entry, so "en" is chosen and
    // cut to "Fixes".
    const Json& chosen = own.is_string() ? own : field(value, "en");
    return chosen.is_string() ? string(chosen).section(QLatin1Char('\n'), 0, 0).trimmed() : QString();
  }
  if (value.is_string()) return string(value).section(QLatin1Char('\n'), 0, 0).trimmed();
  return QString();
}

QString manifestLabel(const Json& manifest) {
  const Json& version = field(manifest, "version");
  const Json& build = field(manifest, "build");
  if (!version.is_string() || !build.is_number_integer()) return QString();
  return string(version) + QLatin1Char('+') + QString::number(build.get<qint64>());
}

QString remainingTimeLabel(const QString& text) {
  const qsizetype at = text.indexOf(QStringLiteral("{time}"));
  if (at < 0) return text.trimmed();
  // 6 is the length of "{time}". "Left {time}" has nothing after it and gives "Left"; "{time}
  // left" gives "left".
  const QString after = text.mid(at + 6).trimmed();
  return after.isEmpty() ? text.left(at).trimmed() : after;
}

QStringList medicaoTexts(const AtualizacaoProgresso& reading, const QString& remainingLabel) {
  QStringList out;
  if (const std::optional<int> percent = reading.percentual()) out << QString::number(*percent) + QLatin1Char('%');
  QString sizes = AtualizacaoProgresso::formatarBytes(static_cast<double>(reading.received()));
  // A total of zero counts as unknown, which leaves the received size alone.
  if (reading.total() > 0)
    sizes += QStringLiteral(" / ") + AtualizacaoProgresso::formatarBytes(static_cast<double>(reading.total()));
  out << sizes;
  if (reading.rate() > 0) out << AtualizacaoProgresso::formatarBytes(reading.rate()) + QStringLiteral("/s");
  if (const std::optional<qint64> left = reading.restante())
    out << remainingLabel + QLatin1Char(' ') + AtualizacaoProgresso::formatarTempo(*left);
  return out;
}

bool stripBusy(UpdateStage stage) { return stage != UpdateStage::current && stage != UpdateStage::available; }

bool stripShown(const StripInput& input) {
  if (input.unsupported) return false;
  // Dismissing hides only an idle strip: available, outdated and dismissed is hidden, but the same
  // flags while downloading show it.
  if (!stripBusy(input.stage) && (!input.outdated || input.dismissed)) return false;
  return true;
}

}  // namespace kivora
