#pragma once
// What the update screens show for a stage of the updater: titles, the
// action's label, the release notes, the figures beside the bar and when the
// strip appears. Pure, so every branch is a row of a table.
#include <QString>
#include <QStringList>
#include <optional>

#include "model/json.h"
#include "services/desktop/desktop_updater_interface.h"
#include "services/desktop/update_progress.h"

namespace kivora {

// Checking, downloading, verifying or installing: nothing to press but cancel.
bool updateWorking(UpdateStage stage);
// The panel's title key.
QString updateTitleKey(UpdateStage stage);
// The action button's key. Every Linux update is a package the user opens,
// so a ready stage always reads "openUpdatePackage".
QString updateActionKey(UpdateStage stage, const QString& actionKey);

// The manifest's "notas", else "notes": an object gives its entry for
// `language`, else "en"; a text gives its first line; anything else "".
QString releaseNotes(const Json& manifest, const QString& language);
// "0.3.89+102" from a manifest's "version" and "build"; empty without one.
QString manifestLabel(const Json& manifest);

// The words around "{time}" of "updateTimeRemaining": the trimmed part
// after the placeholder, else the part before it.
QString remainingTimeLabel(const QString& text);
// The separate figures beside the bar: "42%", "10.0 MB / 24.0 MB",
// "1.5 MB/s", "Left 2 min 5 s", each only when it applies.
QStringList medicaoTexts(const AtualizacaoProgresso& reading, const QString& remainingLabel);

struct StripInput {
  bool unsupported = false;
  bool outdated = false;
  bool dismissed = false;
  UpdateStage stage = UpdateStage::current;
};
// Busy: any stage but current and available.
bool stripBusy(UpdateStage stage);
bool stripShown(const StripInput& input);

}  // namespace kivora
