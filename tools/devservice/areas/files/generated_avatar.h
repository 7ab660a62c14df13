#pragma once
// The avatars of --generate-avatars: PNGs drawn on request from their number,
// so ten thousand of them cost nothing until asked for and are the same
// after a reset.
#include <QByteArray>
#include <QString>
#include <optional>

namespace kivora::devservice {

// The id of generated avatar `index` (0-based): "790000000000000001" on.
QString generatedAvatarId(qint64 index);
// The index of a generated avatar id below `count`; none for any other id.
std::optional<qint64> generatedAvatarIndex(const QString& id, qint64 count);
// A side x side RGB PNG of a head and shoulders in the colours of `index`.
QByteArray generatedAvatarPng(qint64 index, int side);

}  // namespace kivora::devservice
