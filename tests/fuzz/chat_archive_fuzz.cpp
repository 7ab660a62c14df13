// Fuzz target for the file preview's archive readers: the same bytes are
// listed as a ZIP archive, read as a workbook, and every entry the directory
// names is extracted under the per-part limit. A FormatError is the expected
// refusal; anything else thrown, any crash, and any preview larger than its
// caps is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "model/files/bounded_output.h"
#include "model/files/chat_archive.h"
#include "model/files/zip_archive.h"
#include "model/format_error.h"

using namespace kivora;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void checkRows(const ArchiveRows& rows, bool spreadsheet) {
  check(rows.size() <= (spreadsheet ? kWorkbookPreviewRows : kArchivePreviewEntries));
  for (const QStringList& row : rows) {
    check(spreadsheet ? row.size() <= kWorkbookPreviewCells : row.size() == 1);
    // A cut cell holds at most 160 graphemes, each at most a few code units;
    // a cell that kept its whole text would be far longer.
    if (spreadsheet)
      for (const QString& cell : row) check(firstGraphemes(cell, kWorkbookCellCharacters) == cell);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  for (const bool spreadsheet : {false, true}) {
    try {
      checkRows(readChatArchive({bytes, spreadsheet}), spreadsheet);
    } catch (const FormatError&) {
    }
  }
  try {
    const ZipArchive archive = ZipArchive::read(bytes);
    for (const ZipEntry& entry : archive.entries()) {
      BoundedOutput out(kWorkbookPartLimit, QStringLiteral("over"));
      try {
        archive.extract(entry, out);
      } catch (const FormatError&) {
      }
      check(out.size() <= kWorkbookPartLimit);
    }
  } catch (const FormatError&) {
  }
  return 0;
}
