#pragma once
// What the file preview shows of an archive: the names of its first entries,
// or, for a workbook, a small table of its first sheet. Pure and thread-safe:
// the preview runs it on a worker over the downloaded bytes.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "model/json.h"

namespace kivora {

// One of "pdf", "zip", "xlsx", "glb", or "" when the attachment's exact
// "content_type" (no parameters, case as sent) has no preview.
QString chatPreviewKind(const Json& attachment);

using ArchiveRows = QList<QStringList>;

struct ChatArchiveInput {
  QByteArray bytes;
  bool spreadsheet = false;
};

inline constexpr int kArchivePreviewEntries = 100;
inline constexpr int kWorkbookPreviewRows = 40;
inline constexpr int kWorkbookPreviewCells = 12;
inline constexpr int kWorkbookCellCharacters = 160;
inline constexpr qsizetype kWorkbookPartLimit = 1048576;

// Throws FormatError: a damaged or refused archive, "Workbook has no
// previewable sheet", "Workbook preview exceeds limit", a part that is not
// UTF-8 or not well-formed XML, or one that declares a document type (no
// entity is ever expanded).
ArchiveRows readChatArchive(const ChatArchiveInput& input);

// The first `count` user-perceived characters of `text`.
QString firstGraphemes(const QString& text, int count);

}  // namespace kivora
