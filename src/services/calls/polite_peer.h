#pragma once
// Which of two call peers gives way when both offer at once: the one with the
// smaller user id, compared as numbers of any length (9 before 10).
#include <QString>

namespace kivora {

// True when `a` is the polite side towards `b`. An id that is not a decimal
// integer counts as 0; two ids of the same number (0 for two such texts, or
// "7" and "007") are told apart by the byte order of their text, so exactly
// one side of a pair is polite.
bool politePeer(const QString& a, const QString& b);

}  // namespace kivora
