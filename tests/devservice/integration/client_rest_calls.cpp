/*
 * Reads client C++ source as text, works out which HTTP method and path its API calls use, and
 * compares them with the service's routes. The source is first copied into offset-aligned forms
 * without comments and without literal contents, and cut into outer blocks. A scan finds call
 * sites by pattern and hands their argument ranges to a reader, which returns the strings an
 * expression may produce, following variables and local lambdas. Call sites it can settle become
 * calls, the rest become unresolved entries. The route check then takes the collected calls and
 * returns those that no route answers.
 */
#include "devservice/integration/client_rest_calls.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

namespace kivora::test {

namespace {

// Markers inside a worked-out text: a segment chosen at run time, and a piece
// the reader could not follow.
const QChar kAny(0x01);
const QChar kUnknown(0x02);
// Bounds the recursion through variables, segments and lambda arguments. An assignment such as `p
// = p + x` finds itself again when the p on its right is looked up, so the limit is what ends that
// lookup, with kUnknown.
constexpr int kMaxDepth = 8;
constexpr qsizetype kMaxAlternatives = 64;

using Alternatives = QStringList;

bool isIdentifierChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

struct Range {
  qsizetype begin = 0;
  qsizetype end = 0;  // one past the last character
};

// The source twice over, with the same offsets: `code` without comments, and
// `bare` also without the contents of string and character literals, so
// braces, commas and names inside a literal never count as structure.
struct Source {
  QString where;
  QString code;
  QString bare;
  std::vector<Range> blocks;  // the outermost blocks that are not namespaces
};

// Overwrites characters with spaces in place and never inserts or removes one, so an offset found
// in bare can be used in code. The quotes themselves stay in both copies, because the reader finds
// literals by them.
void blankComments(const QString& s, QString& code, QString& bare) {
  code = s;
  bare = s;
  const qsizetype n = s.size();
  // Past the end this gives a null character, which equals none of the characters looked for, so
  // the lookahead needs no bounds check of its own.
  auto at = [&](qsizetype k) { return k < n ? s[k] : QChar(); };
  auto blankBoth = [&](qsizetype k) {
    if (s[k] != u'\n') code[k] = bare[k] = u' ';
  };
  qsizetype i = 0;
  while (i < n) {
    const QChar c = s[i];
    if (c == u'/' && at(i + 1) == u'/') {
      while (i < n && s[i] != u'\n') blankBoth(i++);
      continue;
    }
    if (c == u'/' && at(i + 1) == u'*') {
      qsizetype j = i;
      while (j < n && !(s[j] == u'*' && at(j + 1) == u'/')) blankBoth(j++);
      // An unterminated comment leaves j at n, and the min then keeps this loop inside the text.
      for (qsizetype k = j; k < std::min(n, j + 2); ++k) blankBoth(k);
      i = j + 2;
      continue;
    }
    // The R must stand alone or follow an encoding prefix: `R"` and `u8R"` open a raw literal,
    // while the quote in `BAR"` opens an ordinary one, since A comes before its R.
    const bool raw = c == u'"' && i > 0 && s[i - 1] == u'R' &&
                     (i < 2 || !isIdentifierChar(s[i - 2]) || s[i - 2] == u'u' || s[i - 2] == u'8' ||
                      s[i - 2] == u'U' || s[i - 2] == u'L');
    if (raw) {
      const qsizetype paren = s.indexOf(u'(', i + 1);
      if (paren < 0) break;
      // The closer repeats the delimiter: for `R"x(a)x"` it is `)x"`, so a plain `)"` inside the
      // contents does not end the literal.
      const QString close = QStringLiteral(")") + s.mid(i + 1, paren - i - 1) + QStringLiteral("\"");
      qsizetype end = s.indexOf(close, paren + 1);
      if (end < 0) end = n - 1;
      // The delimiter and its parentheses are blanked with the contents; left in bare, they would
      // count as brackets in matching.
      const qsizetype quote = end + close.size() - 1;
      for (qsizetype k = i + 1; k < quote && k < n; ++k)
        if (s[k] != u'\n') bare[k] = u' ';
      i = quote + 1;
      continue;
    }
    // A quote after a digit separates digits (1'000); elsewhere it opens a character.
    if (c == u'"' || (c == u'\'' && !(i > 0 && s[i - 1].isDigit()))) {
      qsizetype j = i + 1;
      while (j < n && s[j] != c && s[j] != u'\n') {
        // An escape takes two characters at once, so the quote in `\"` is blanked and does not end
        // the literal.
        if (s[j] == u'\\' && j + 1 < n) bare[j++] = u' ';
        bare[j++] = u' ';
      }
      // The loop above also stops at a newline, which limits an unclosed quote to its own line.
      i = j + 1;
      continue;
    }
    ++i;
  }
}

// Needs open to be the offset of an opening bracket and returns that of its partner, or -1 when
// the text ends first. The three bracket kinds share one depth, which is enough for source that
// compiles. Pass bare, or brackets inside literals would be counted.
qsizetype matching(const QString& bare, qsizetype open) {
  int depth = 0;
  for (qsizetype i = open; i < bare.size(); ++i) {
    const QChar c = bare[i];
    if (c == u'(' || c == u'[' || c == u'{') ++depth;
    if (c == u')' || c == u']' || c == u'}') {
      if (--depth == 0) return i;
      if (depth < 0) return -1;
    }
  }
  return -1;
}

// Judges a brace by the text since the last `;`, `{` or `}`. In `namespace a { void f() { if (x) {
// } } }` the first brace does not count, f's brace raises counting to 1 and the inner one to 2;
// the range is recorded when counting falls back to 0, giving f's whole body with both braces. A
// class body is one block in the same way.
std::vector<Range> outerBlocks(const QString& bare) {
  struct Open {
    qsizetype at;
    bool counts;  // neither a namespace nor an extern block
  };
  // Quotes survive in bare, so an extern block can still be told from an extern function by the
  // quote after the word.
  static const QRegularExpression namespaceHeader(QStringLiteral(R"(\bnamespace\b|\bextern\s*")"));
  std::vector<Open> stack;
  std::vector<Range> out;
  int counting = 0;
  qsizetype statement = 0;
  for (qsizetype i = 0; i < bare.size(); ++i) {
    const QChar c = bare[i];
    if (c == u'{') {
      const bool counts = !namespaceHeader.match(bare.mid(statement, i - statement)).hasMatch();
      stack.push_back({i, counts});
      if (counts) ++counting;
      statement = i + 1;
    } else if (c == u'}') {
      if (stack.empty()) continue;
      const Open open = stack.back();
      stack.pop_back();
      if (open.counts && --counting == 0) out.push_back({open.at, i + 1});
      // Without this reset the header of a closed namespace would still be in view and make the
      // next function's brace look like a namespace.
      statement = i + 1;
    } else if (c == u';') {
      statement = i + 1;
    }
  }
  return out;
}

// Gives at least one range: an empty r yields one empty range, so `f()` appears to have one blank
// argument. The pieces keep their surrounding spaces, which the reader trims.
std::vector<Range> splitTopLevel(const QString& bare, Range r, QChar separator) {
  std::vector<Range> out;
  int depth = 0;
  qsizetype start = r.begin;
  for (qsizetype i = r.begin; i < r.end; ++i) {
    const QChar c = bare[i];
    if (c == u'(' || c == u'[' || c == u'{')
      ++depth;
    else if (c == u')' || c == u']' || c == u'}')
      --depth;
    else if (depth == 0 && c == separator) {
      // "++" and "+=" are not concatenations.
      if (separator == u'+' &&
          ((i + 1 < r.end && (bare[i + 1] == u'+' || bare[i + 1] == u'=')) || (i > r.begin && bare[i - 1] == u'+')))
        continue;
      out.push_back({start, i});
      start = i + 1;
    }
  }
  out.push_back({start, r.end});
  return out;
}

// Turns `\n` and `\t` into their characters and otherwise keeps the character after the backslash,
// so `\"` gives a quote and `\\` one backslash.
QString unescape(const QString& literal) {
  QString out;
  for (qsizetype i = 0; i < literal.size(); ++i) {
    if (literal[i] == u'\\' && i + 1 < literal.size()) {
      const QChar next = literal[++i];
      out += next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t') : next;
    } else {
      out += literal[i];
    }
  }
  return out;
}

// Joins each left value with each right one: {"/a", "/b"} and {"/x"} give "/a/x" and "/b/x". An
// empty list on either side gives an empty result, so callers start from a list holding one empty
// string. The cap keeps the first 64 pairs, so 9 by 8 values give 64, not 72.
Alternatives product(const Alternatives& left, const Alternatives& right) {
  Alternatives out;
  for (const QString& a : left)
    for (const QString& b : right) {
      if (out.size() >= kMaxAlternatives) return out;
      out << a + b;
    }
  return out;
}

// An empty list is not plain, so having no value is treated like having an unknown one.
bool plain(const Alternatives& values) {
  return !values.isEmpty() && std::none_of(values.cbegin(), values.cend(),
                                           [](const QString& v) { return v.contains(kAny) || v.contains(kUnknown); });
}

// Evaluates a range of the source into the strings it may stand for. text handles string
// expressions and segments handles path lists; both turn to variable for a bare name, which calls
// them again one level deeper. It keeps a reference, so the Source must outlive it.
class Reader {
 public:
  explicit Reader(const Source& source) : s_(source) {}

  // Tries shapes in order and returns kUnknown for one it does not recognise, such as a
  // conditional expression. The wrapper tests require the closing parenthesis to be the last
  // character, so `QString("/a") + id` passes them by and reaches the split at `+`.
  Alternatives text(Range r, int depth) const {
    r = trimmed(r);
    if (depth > kMaxDepth || r.begin >= r.end) return {kUnknown};
    const QString bare = s_.bare.mid(r.begin, r.end - r.begin);
    if (auto inner = wrapped(r, QStringLiteral(R"(^std::move\s*\()"))) return text(*inner, depth);
    // The match must be at the very end: `(a) + (b)` also starts with a parenthesis, but stripping
    // it would tear the sum apart.
    if (s_.bare[r.begin] == u'(' && matching(s_.bare, r.begin) == r.end - 1)
      return text({r.begin + 1, r.end - 1}, depth);
    if (s_.bare[r.begin] == u'{' && matching(s_.bare, r.begin) == r.end - 1) {
      const auto items = splitTopLevel(s_.bare, {r.begin + 1, r.end - 1}, u',');
      return items.size() == 1 ? text(items[0], depth) : Alternatives{kUnknown};
    }
    const auto terms = splitTopLevel(s_.bare, r, u'+');
    if (terms.size() > 1) {
      Alternatives out{QString()};
      for (const Range& term : terms) out = product(out, text(term, depth));
      return out;
    }
    if (auto literal = literals(r)) return {*literal};
    // Calls that pass their text through unchanged. `QString::number(id)` is not among them and
    // reads as kUnknown, which segments then turns into a run-time segment.
    static const QString wrappers = QStringLiteral(
        R"(^(?:QStringLiteral|QLatin1String|QLatin1StringView|QLatin1Char|QChar|QString::fromLatin1|QString::fromUtf8|QStringView|QString)\s*\()");
    if (auto inner = wrapped(r, wrappers)) return text(*inner, depth);
    if (auto inner = wrapped(r, QStringLiteral(R"(^(?:::)?(?:kivora::)?apiPath\s*\()"))) return segments(*inner, depth);
    static const QRegularExpression identifier(QStringLiteral(R"(^[A-Za-z_]\w*$)"));
    if (identifier.match(bare).hasMatch()) return variable(bare, r.begin, depth, false);
    return {kUnknown};
  }

  // The argument of apiPath: a braced list of segments, or a list variable.
  Alternatives segments(Range r, int depth) const {
    r = trimmed(r);
    if (depth > kMaxDepth || r.begin >= r.end) return {kUnknown};
    const QString bare = s_.bare.mid(r.begin, r.end - r.begin);
    if (auto inner = wrapped(r, QStringLiteral(R"(^(?:std::move|QStringList)\s*\()"))) return segments(*inner, depth);
    // The lookahead leaves the brace out of the match, so the next call starts exactly on `{`.
    static const QRegularExpression listType(QStringLiteral(R"(^QStringList\s*(?=\{))"));
    if (auto m = listType.match(bare); m.hasMatch()) return segments({r.begin + m.capturedLength(), r.end}, depth);
    if (s_.bare[r.begin] == u'{' && matching(s_.bare, r.begin) == r.end - 1) {
      // For `{"sessions", id, "turns"}` with an id that cannot be read, out grows from "" to
      // "/sessions", then "/sessions" plus "/" and kAny, then the same with "/turns". scanInto
      // later shows it as "/sessions/{}/turns".
      Alternatives out{QString()};
      for (const Range& item : splitTopLevel(s_.bare, {r.begin + 1, r.end - 1}, u',')) {
        // A blank item comes from `{}` or a trailing comma and adds no segment.
        if (trimmed(item).begin >= trimmed(item).end) continue;
        Alternatives values = text(item, depth + 1);
        // A segment known to the letter stays; anything else is chosen at
        // run time and percent-encoded into one segment by apiPath.
        if (!plain(values)) values = {kAny};
        // A slash inside a known segment is encoded so that it stays one segment: "a/b" becomes
        // "/a%2Fb", which routeAnswers splits as one part.
        for (QString& v : values) v = QStringLiteral("/") + v.replace(u'/', QStringLiteral("%2F"));
        out = product(out, values);
      }
      return out;
    }
    static const QRegularExpression identifier(QStringLiteral(R"(^[A-Za-z_]\w*$)"));
    if (identifier.match(bare).hasMatch()) return variable(bare, r.begin, depth, true);
    return {kUnknown};
  }

 private:
  Range trimmed(Range r) const {
    while (r.begin < r.end && s_.bare[r.begin].isSpace()) ++r.begin;
    while (r.end > r.begin && s_.bare[r.end - 1].isSpace()) --r.end;
    return r;
  }

  // The inside of "name(...)" when the parentheses close at the end of r.
  std::optional<Range> wrapped(Range r, const QString& pattern) const {
    // The pattern must start with `^` and end with the opening parenthesis, because open is
    // computed from the length of the match.
    const QRegularExpression head(pattern);
    const auto m = head.match(s_.bare.mid(r.begin, r.end - r.begin));
    if (!m.hasMatch()) return std::nullopt;
    const qsizetype open = r.begin + m.capturedLength() - 1;
    if (matching(s_.bare, open) != r.end - 1) return std::nullopt;
    return Range{open + 1, r.end - 1};
  }

  // One string or character literal, or adjacent string literals, filling r.
  std::optional<QString> literals(Range r) const {
    // Positions come from bare and the text from code: with contents blanked, the next quote of
    // the same kind is the closing one, even after an escaped quote. `"/a" "/b"` gives "/a/b". A
    // raw literal's R is not skipped as a prefix, so it returns nothing.
    QString out;
    qsizetype i = r.begin;
    bool any = false;
    while (i < r.end) {
      while (i < r.end && s_.bare[i].isSpace()) ++i;
      if (i >= r.end) break;
      qsizetype q = i;
      while (q < r.end && (s_.bare[q] == u'u' || s_.bare[q] == u'8' || s_.bare[q] == u'U' || s_.bare[q] == u'L')) ++q;
      if (q >= r.end || (s_.bare[q] != u'"' && s_.bare[q] != u'\'')) return std::nullopt;
      const qsizetype close = s_.bare.indexOf(s_.bare[q], q + 1);
      if (close < 0 || close >= r.end) return std::nullopt;
      out += unescape(s_.code.mid(q + 1, close - q - 1));
      any = true;
      i = close + 1;
    }
    // Tells the literal `""`, which gives an empty string, from a blank range, which gives
    // nothing.
    if (!any) return std::nullopt;
    return out;
  }

  // Outside the recorded blocks the whole text is the scope.
  Range scopeOf(qsizetype at) const {
    for (const Range& b : s_.blocks)
      if (b.begin <= at && at < b.end) return b;
    return {0, s_.bare.size()};
  }

  // The values a variable can hold where it is read: what every earlier
  // assignment or initialiser in the same function gives it, or, for a
  // parameter of a local lambda, what each call of the lambda passes.
  Alternatives variable(const QString& name, qsizetype useAt, int depth, bool asSegments) const {
    const Range scope = scopeOf(useAt);
    const QString before = s_.bare.mid(scope.begin, useAt - scope.begin);
    // The lookbehind keeps out members and qualified names, so `x.path =` and `x->path =` do not
    // count as assignments to path; the lookahead keeps out `==`.
    const QRegularExpression assigned(QStringLiteral(R"((?<![\w.>:])%1\s*(=(?!=)|\{))").arg(name));
    Alternatives out;
    for (auto it = assigned.globalMatch(before); it.hasNext();) {
      const auto m = it.next();
      const qsizetype at = scope.begin + m.capturedStart(1);
      Range value;
      if (s_.bare[at] == u'{') {
        // A braced initialiser only after a type: "QStringList path{...}".
        qsizetype p = scope.begin + m.capturedStart() - 1;
        while (p >= 0 && s_.bare[p].isSpace()) --p;
        if (p < 0 || !(isIdentifierChar(s_.bare[p]) || s_.bare[p] == u'>')) continue;
        const qsizetype close = matching(s_.bare, at);
        if (close < 0) continue;
        value = {at, close + 1};
      } else {
        value = {at + 1, statementEnd(at + 1, scope.end)};
      }
      const Alternatives values = asSegments ? segments(value, depth + 1) : text(value, depth + 1);
      // Branches are not weighed: after `p = "/a"; if (x) p = "/b";` both values are kept,
      // duplicates once.
      for (const QString& v : values)
        if (!out.contains(v) && out.size() < kMaxAlternatives) out << v;
    }
    if (!out.isEmpty()) return out;
    // Reached when no assignment was found. The name may then be a lambda's parameter; a parameter
    // of an ordinary function ends as kUnknown.
    return lambdaArgument(name, useAt, scope, depth, asSegments);
  }

  // Finds where an initialiser stops: at a `;` or `,` outside brackets, or at the bracket closing
  // around it. In `a = f(x, y), b` the comma inside the call is passed over; in `if (auto p = x)`
  // the value ends at the parenthesis.
  qsizetype statementEnd(qsizetype from, qsizetype limit) const {
    int depth = 0;
    for (qsizetype i = from; i < limit; ++i) {
      const QChar c = s_.bare[i];
      if (c == u'(' || c == u'[' || c == u'{')
        ++depth;
      else if (c == u')' || c == u']' || c == u'}') {
        if (--depth < 0) return i;
      } else if (depth == 0 && (c == u';' || c == u',')) {
        return i;
      }
    }
    return limit;
  }

  // Looks for the lambda whose body holds the use, finds the parameter's position, and reads the
  // argument at that position in later calls. With `auto send = [&](QString path) {...};
  // send("/a"); send("/b");` path can be "/a" or "/b".
  Alternatives lambdaArgument(const QString& name, qsizetype useAt, Range scope, int depth, bool asSegments) const {
    static const QRegularExpression lambda(QStringLiteral(R"(\bauto\s+(\w+)\s*=\s*\[)"));
    // Takes the name and drops a default value: `const QString& path = {}` gives path.
    static const QRegularExpression lastName(QStringLiteral(R"((\w+)\s*(?:=.*)?$)"));
    const QString inScope = s_.bare.mid(scope.begin, scope.end - scope.begin);
    for (auto it = lambda.globalMatch(inScope); it.hasNext();) {
      const auto m = it.next();
      const qsizetype captures = scope.begin + m.capturedEnd() - 1;
      // Matches come in source order, so from here on the lambdas start after the use and cannot
      // contain it.
      if (captures >= useAt) break;
      const qsizetype capturesEnd = matching(s_.bare, captures);
      if (capturesEnd < 0) continue;
      qsizetype open = capturesEnd + 1;
      while (open < scope.end && s_.bare[open].isSpace()) ++open;
      if (open >= scope.end || s_.bare[open] != u'(') continue;
      const qsizetype close = matching(s_.bare, open);
      const qsizetype bodyOpen = close < 0 ? -1 : s_.bare.indexOf(u'{', close);
      const qsizetype bodyClose = bodyOpen < 0 ? -1 : matching(s_.bare, bodyOpen);
      if (bodyClose < 0 || useAt < bodyOpen || useAt > bodyClose) continue;
      const auto params = splitTopLevel(s_.bare, {open + 1, close}, u',');
      qsizetype index = -1;
      for (qsizetype k = 0; k < qsizetype(params.size()); ++k) {
        const auto p = lastName.match(s_.bare.mid(params[k].begin, params[k].end - params[k].begin).trimmed());
        if (p.hasMatch() && p.captured(1) == name) index = k;
      }
      // The use may sit in a nested lambda; when the outer one has no such parameter, the search
      // goes on to the inner one.
      if (index < 0) continue;
      Alternatives out;
      const QRegularExpression call(QStringLiteral(R"(\b%1\s*\()").arg(m.captured(1)));
      const QString after = s_.bare.mid(bodyClose + 1, scope.end - bodyClose - 1);
      for (auto c = call.globalMatch(after); c.hasNext();) {
        const auto cm = c.next();
        const qsizetype argsOpen = bodyClose + 1 + cm.capturedEnd() - 1;
        const qsizetype argsClose = matching(s_.bare, argsOpen);
        if (argsClose < 0) continue;
        const auto args = splitTopLevel(s_.bare, {argsOpen + 1, argsClose}, u',');
        if (index >= qsizetype(args.size())) continue;
        const Alternatives values = asSegments ? segments(args[index], depth + 1) : text(args[index], depth + 1);
        for (const QString& v : values)
          if (!out.contains(v) && out.size() < kMaxAlternatives) out << v;
      }
      if (!out.isEmpty()) return out;
    }
    return {kUnknown};
  }

  const Source& s_;
};

bool isHttpMethod(const Alternatives& values) {
  static const QStringList methods = {QStringLiteral("GET"), QStringLiteral("POST"), QStringLiteral("PUT"),
                                      QStringLiteral("PATCH"), QStringLiteral("DELETE")};
  return plain(values) &&
         std::all_of(values.cbegin(), values.cend(), [](const QString& v) { return methods.contains(v); });
}

// Give it code, not bare: a backslash before a line break inside a literal blanks that break in
// bare, which would shift the count.
int lineOf(const QString& text, qsizetype at) { return int(text.left(at).count(u'\n')) + 1; }

// Makes expansion keys independent of formatting, so they must be written without spaces:
// `apiPath({a, b})` is looked up as `apiPath({a,b})`.
QString withoutSpace(QString s) {
  s.remove(QRegularExpression(QStringLiteral(R"(\s+)")));
  return s;
}

// Adds to scan and does not clear it, so one result can gather many sources. A matched call is
// left out when it does not look like an API call, and otherwise ends in calls or in unresolved.
void scanInto(ClientRestScan& scan, const QString& where, const QString& text, const PathExpansions& expansions) {
  Source s;
  s.where = where;
  blankComments(text, s.code, s.bare);
  s.blocks = outerBlocks(s.bare);
  const Reader reader(s);
  // The receiver may be a plain name, a call or a smart pointer's get: `api_->request(`,
  // `api().upload(` and `api.get()->request(` all match, with the word before them as the first
  // capture.
  static const QRegularExpression callSite(QStringLiteral(
      R"((\w+)\s*(?:\.\s*get\s*\(\s*\)|\(\s*\))?\s*(?:->|\.)\s*(request|requestForSession|upload|downloadTo|download)\s*\()"));
  for (auto it = callSite.globalMatch(s.bare); it.hasNext();) {
    const auto m = it.next();
    const QString function = m.captured(2);
    const qsizetype open = m.capturedEnd() - 1;
    const qsizetype close = matching(s.bare, open);
    if (close < 0) continue;
    const auto args = splitTopLevel(s.bare, {open + 1, close}, u',');
    const bool withMethod = function.startsWith(QLatin1String("request"));
    const bool download = function.startsWith(QLatin1String("download"));
    if (args.size() < (withMethod ? 2u : 1u)) continue;
    // An HttpApi is known by its name, or, for a request, by the HTTP method
    // it is given first, whatever the receiver is called.
    const bool namedApi = m.captured(1).contains(QLatin1String("api"), Qt::CaseInsensitive);
    // So `client->request("GET", p)` counts by its method, while `client->upload(p)` does not,
    // having neither sign.
    if (!namedApi && !(withMethod && isHttpMethod(reader.text(args[0], 0)))) continue;
    const QString site = QStringLiteral("%1:%2").arg(where).arg(lineOf(s.code, m.capturedStart()));
    const Range pathArg = args[withMethod ? 1 : 0];
    const QString expression = withoutSpace(s.code.mid(pathArg.begin, pathArg.end - pathArg.begin));

    Alternatives methods =
        withMethod ? reader.text(args[0], 0) : Alternatives{download ? QStringLiteral("GET") : QStringLiteral("POST")};
    Alternatives paths;
    // A supplied expansion takes the place of reading the expression, for paths that the source
    // alone does not settle. The key is recorded as used.
    if (expansions.contains(expression)) {
      paths = expansions.value(expression);
      scan.usedExpansions.insert(expression);
      // Entries written "METHOD /path" stand for a pass-through whose method
      // comes from its caller as well: each entry is one call.
      if (!paths.isEmpty() &&
          std::all_of(paths.cbegin(), paths.cend(), [](const QString& p) { return p.contains(u' '); })) {
        for (const QString& entry : std::as_const(paths)) {
          ++scan.callSites;
          const QString method = entry.section(u' ', 0, 0).toUpper();
          const QString path = entry.section(u' ', 1);
          // These entries are stored as written: the query cut and the `{}` replacement below do
          // not reach them, so a run-time segment must already be spelled `{}`.
          scan.calls.push_back({method, path, site, expression});
        }
        continue;
      }
    } else {
      paths = reader.text(pathArg, 0);
    }
    if (download) {
      // A download is given an address the service sent; only a path written
      // here is one of the service's REST paths.
      paths.removeIf([](const QString& p) { return !plain({p}) || !p.startsWith(u'/'); });
      // Leaves before the counter is raised, so such a download is neither a call site nor
      // unresolved.
      if (paths.isEmpty()) continue;
    }
    ++scan.callSites;
    const bool methodsKnown = plain(methods);
    // A path may hold kAny, since a route parameter can take it, but a method may not. One unknown
    // alternative makes the whole site unresolved, though it still counts in callSites.
    const bool pathsKnown = std::all_of(paths.cbegin(), paths.cend(),
                                        [](const QString& p) { return !p.contains(kUnknown) && p.startsWith(u'/'); }) &&
                            !paths.isEmpty();
    if (!methodsKnown || !pathsKnown) {
      scan.unresolved << QStringLiteral("%1: %2").arg(site, expression);
      continue;
    }
    // Two methods and two paths give four calls with the same site.
    for (const QString& method : methods)
      for (QString path : paths) {
        const qsizetype query = path.indexOf(u'?');
        if (query >= 0) path.truncate(query);
        path.replace(kAny, QStringLiteral("{}"));
        scan.calls.push_back({method.toUpper(), path, site, expression});
      }
  }
}

}  // namespace

ClientRestScan scanClientRestCalls(const QString& where, const QString& source, const PathExpansions& expansions) {
  ClientRestScan scan;
  scanInto(scan, where, source, expansions);
  return scan;
}

ClientRestScan scanClientRestTree(const QString& root, const QString& nameBase, const PathExpansions& expansions) {
  QStringList files;
  for (QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
       it.hasNext();)
    files << it.next();
  // The directory iterator promises no order; sorting keeps the results the same from run to run.
  files.sort();
  ClientRestScan scan;
  const QDir base(nameBase);
  for (const QString& file : files) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
      // A file that cannot be opened shows up among the unresolved entries, so its calls do not
      // vanish unnoticed.
      scan.unresolved << QStringLiteral("%1: unreadable").arg(file);
      continue;
    }
    scanInto(scan, base.relativeFilePath(file), QString::fromUtf8(f.readAll()), expansions);
  }
  return scan;
}

// Compares segment by segment after putting apiPrefix before the call's path. With the prefix
// "/v1", the pattern "/v1/sessions/:id" answers "/sessions/{}". Empty parts are dropped, so
// leading, doubled and trailing slashes make no difference.
bool routeAnswers(const ServiceRoute& route, const ClientRestCall& call, const QString& apiPrefix) {
  if (route.method.compare(call.method, Qt::CaseInsensitive) != 0) return false;
  const QStringList pattern = route.pattern.split(u'/', Qt::SkipEmptyParts);
  const QStringList path = (apiPrefix + call.path).split(u'/', Qt::SkipEmptyParts);
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    const QString& p = pattern[i];
    if (p.startsWith(u'*')) return true;
    if (i >= path.size()) return false;
    if (p.startsWith(u':')) continue;
    // A run-time segment can fill a parameter, but nothing shows that it equals a fixed word.
    if (path[i] == QLatin1String("{}")) return false;
    // Decoding after the split means an encoded slash cannot create a further segment.
    if (QUrl::fromPercentEncoding(path[i].toUtf8()) != p) return false;
  }
  // The pattern is used up here; a longer path, such as "/a/b" against "/a", is not answered.
  return pattern.size() == path.size();
}

// Keeps the order and repeats of calls, and with no routes returns them all. Unresolved sites are
// not in calls, so an empty result says nothing about them; check scan.unresolved as well.
std::vector<ClientRestCall> callsWithoutRoute(const std::vector<ClientRestCall>& calls,
                                              const std::vector<ServiceRoute>& routes, const QString& apiPrefix) {
  std::vector<ClientRestCall> out;
  for (const ClientRestCall& call : calls)
    if (std::none_of(routes.begin(), routes.end(),
                     [&](const ServiceRoute& r) { return routeAnswers(r, call, apiPrefix); }))
      out.push_back(call);
  return out;
}

}  // namespace kivora::test
