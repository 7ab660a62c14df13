#pragma once
// Table-driven tests over JSON case files: every file under
// tests/<layer>/cases/<family>/ holds a list of rows, each with a "name"; a
// TEST_P instantiated over loadCases(layer, family) runs one named test per
// row, so adding a case is adding a row. Read from the source tree.
#include <QStringList>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/json.h"
#include "support/source_tree.h"

namespace kivora::test {

struct CaseRow {
  std::string name;  // "<file>_<row name>", letters, digits and "_" only
  Json row;
};

inline std::string caseName(std::string s) {
  for (char& c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return s;
}

inline std::vector<CaseRow> loadCases(const char* layer, const char* family) {
  std::vector<CaseRow> out;
  std::set<std::string> taken;
  const QDir dir(kivora::test::sourcePath(QStringLiteral("tests/") + QLatin1String(layer) + QStringLiteral("/cases/") +
                                           QLatin1String(family)));
  const auto files = dir.entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
  for (const QFileInfo& info : files) {
    QFile f(info.filePath());
    if (!f.open(QIODevice::ReadOnly)) continue;
    const Json rows = parseJson(f.readAll());
    const std::string stem = info.completeBaseName().toStdString();
    if (!rows.is_array()) {
      // A broken file must fail loudly, not vanish from the run.
      out.push_back({caseName(stem + "_unreadable_file"), Json{{"unreadable", true}}});
      continue;
    }
    int index = 0;
    for (const auto& row : rows) {
      ++index;
      std::string name =
          row.contains("name") && row["name"].is_string() ? row["name"].get<std::string>() : std::to_string(index);
      std::string unique = caseName(std::string(stem).append("_").append(name));
      while (!taken.insert(unique).second) unique.append("_").append(std::to_string(index));
      out.push_back({unique, row});
    }
  }
  if (out.empty()) out.push_back({"no_cases_found", Json{{"unreadable", true}}});
  return out;
}

// The rows' texts: a QString as a JSON string, an absent one as null.
inline Json text(const QString& s) { return s.toStdString(); }
inline Json text(const std::optional<QString>& s) { return s ? text(*s) : Json(); }
inline std::optional<QString> optionalText(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return string(v);
}

// A row's list of text lines as one text, each line ended by CRLF (a
// session description, a header block).
// A case's list of texts.
inline QStringList textList(const Json& list) {
  QStringList out;
  for (const Json& v : list) out << string(v);
  return out;
}
inline QString crlfLines(const Json& lines) {
  QString out;
  for (const Json& line : lines) out += string(line) + QStringLiteral("\r\n");
  return out;
}

inline std::string rowName(const testing::TestParamInfo<CaseRow>& info) { return info.param.name; }

inline void PrintTo(const CaseRow& c, std::ostream* os) { *os << c.name << ": " << dumpJson(c.row); }

}  // namespace kivora::test
