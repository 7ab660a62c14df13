// Fuzz target for the recurrence rules: the first line of the input is a
// rule text, the bytes after it choose the event's start, the window, the
// duration, the limit and an exception. Reading may refuse only with
// "Invalid RRULE", and an accepted rule must be written and read back to
// itself; the walk may refuse only with its two window errors, and what it
// gives must be ascending, inside the window and within the limit. Any
// other exception, a crash or a broken invariant is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QByteArray>
#include <QString>

#include "model/events/recurrence.h"
#include "model/format_error.h"

using namespace kivora;

namespace {

// A reader of little-endian integers that gives zeros past the end.
struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint64_t next(int width) {
    uint64_t v = 0;
    for (int k = 0; k < width; ++k) v |= uint64_t(at < size ? data[at++] : 0) << (8 * k);
    return v;
  }
};

// Instants within ten thousand years of the epoch, so that the engine's own
// arithmetic, not the fuzzer's, decides what happens.
constexpr long long kSpan = 10000LL * 366 * 86400 * 1000000;
long long bounded(uint64_t v) { return static_cast<long long>(v % uint64_t(2 * kSpan)) - kSpan; }

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "rrule_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* begin = reinterpret_cast<const char*>(data);
  const auto* newline = size ? static_cast<const char*>(std::memchr(begin, '\n', size)) : nullptr;
  const size_t textSize = newline ? size_t(newline - begin) : size;
  const QString text = QString::fromUtf8(begin, qsizetype(textSize));
  Bytes rest{data + textSize, size - textSize};
  if (newline) rest.at = 1;

  try {
    const RRule rule = RRule::parse(text);
    if (!(RRule::parse(rule.format()) == rule)) finding("a rule does not read back to itself");
    if (rule.format().size() > text.size()) finding("the canonical text is longer than the input");
  } catch (const FormatError& e) {
    if (std::strcmp(e.what(), "Invalid RRULE") != 0) finding("a refusal with another message");
  }

  const Instant start{Micros(bounded(rest.next(8)))};
  const Instant windowStart = start + Micros(static_cast<long long>(rest.next(6)) - (1LL << 46));
  const Instant windowEnd = windowStart + Micros(static_cast<long long>(rest.next(6)) - (1LL << 40));
  ExpandOptions options;
  const long long duration = static_cast<long long>(rest.next(5)) - (1LL << 36);
  if (duration != 0) options.endUtc = start + Micros(duration);
  options.limit = int(rest.next(2)) - 10;
  if (rest.next(1) & 1) options.exdates.push_back(start + Micros(static_cast<long long>(rest.next(5))) * 86400);
  try {
    const std::vector<EventOccurrence> found = expandOccurrences(windowStart, text, start, windowEnd, options);
    if (int(found.size()) > options.limit) finding("more occurrences than the limit");
    for (size_t i = 0; i < found.size(); ++i) {
      if (found[i].start < windowStart || found[i].start > windowEnd) finding("an occurrence outside the window");
      if (i > 0 && !(found[i - 1].start < found[i].start)) finding("occurrences not ascending");
    }
  } catch (const FormatError& e) {
    if (std::strcmp(e.what(), "Invalid RRULE") != 0) finding("a refusal with another message");
  } catch (const RecurrenceWindowError& e) {
    if (std::strcmp(e.what(), "Invalid recurrence window") != 0 && std::strcmp(e.what(), "Recurrence window too large") != 0)
      finding("a window error with another message");
  }
  return 0;
}
