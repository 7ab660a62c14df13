/*
 * Scans JSON text once, without building values, to see whether its nesting depth and the member
 * counts of its objects stay within limits. It does not judge validity: mismatched brackets pass,
 * so a parser must still follow.
 */
#include "data/json_shape_guard.h"

#include <vector>

namespace kivora {

bool withinJsonShapeLimits(const QByteArray& utf8, JsonShapeLimits limits) {
  // Members seen so far in each open container; -1 marks an array.
  std::vector<int> open;
  open.reserve(16);
  bool inString = false;
  bool escaped = false;
  for (const char c : utf8) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        if (!open.empty() && open.back() == 0) open.back() = 1;  // the first member of an object
        break;
      case '{':
      case '[':
        if (static_cast<int>(open.size()) >= limits.maxDepth) return false;
        open.push_back(c == '{' ? 0 : -1);
        break;
      case '}':
      case ']':
        if (!open.empty()) open.pop_back();
        break;
      case ',':
        // In {"a":1,"b":2} the first quote sets the count to 1 and the comma makes it 2. Arrays
        // stay at -1 and are not counted.
        if (!open.empty() && open.back() >= 0 && ++open.back() > limits.maxMembers) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace kivora
