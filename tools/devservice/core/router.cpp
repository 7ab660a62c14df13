/*
 * Stores routes and picks one for a request. A lookup splits and decodes the path, tests it
 * against each route's segments and keeps the highest-scoring route whose method also fits.
 */
#include "core/router.h"

#include <QUrl>

namespace kivora::devservice {

QStringList splitPath(const QString& encodedPath) {
  QStringList out;
  for (const QString& raw : encodedPath.split(u'/', Qt::SkipEmptyParts)) out << QUrl::fromPercentEncoding(raw.toUtf8());
  return out;
}

const char* accessName(Access access) {
  switch (access) {
    case Access::Public:
      return "public";
    case Access::User:
      return "user";
    case Access::Admin:
      return "admin";
  }
  return "user";
}

void Router::add(const QString& method, const QString& pattern, Access access, Handler handler) {
  Route r;
  r.method = method.toUpper();
  r.pattern = pattern;
  r.segments = pattern.split(u'/', Qt::SkipEmptyParts);
  r.access = access;
  r.handler = std::move(handler);
  // A later registration of the same method and pattern replaces the earlier
  // one, so an area can refine a route another area installed.
  for (Route& existing : routes_)
    if (existing.method == r.method && existing.segments == r.segments) {
      existing = std::move(r);
      return;
    }
  routes_.push_back(std::move(r));
}

namespace {

// Literal segments beat captures: "/users/@me" wins over "/users/:id".
int specificity(const Route& r) {
  int score = 0;
  // Reads the segments as binary digits, literal 1 and capture 0, so earlier literals weigh more:
  // "/users/@me" scores 3, "/users/:id" 2.
  for (const QString& s : r.segments) score = score * 2 + (s.startsWith(u':') || s.startsWith(u'*') ? 0 : 1);
  return score;
}

bool matchSegments(const Route& r, const QStringList& path, QHash<QString, QString>* params) {
  const auto& pat = r.segments;
  for (qsizetype i = 0; i < pat.size(); ++i) {
    const QString& p = pat[i];
    if (p.startsWith(u'*')) {
      (*params)[p.mid(1)] = path.mid(i).join(u'/');
      return true;
    }
    if (i >= path.size()) return false;
    if (p.startsWith(u':')) {
      if (path[i].isEmpty()) return false;
      (*params)[p.mid(1)] = path[i];
    } else if (p != path[i]) {
      return false;
    }
  }
  return pat.size() == path.size();
}

}  // namespace

Router::Match Router::match(const QString& method, const QString& encodedPath) const {
  const QStringList path = splitPath(encodedPath);
  Match best;
  int bestScore = -1;
  for (const Route& r : routes_) {
    // Fresh for each route, because a failed match may already have written captures.
    QHash<QString, QString> params;
    if (!matchSegments(r, path, &params)) continue;
    // Set before the method test, so a caller can tell a wrong method from an unknown path.
    best.pathKnown = true;
    if (r.method != method) continue;
    const int score = specificity(r);
    // On equal scores the route registered first stays.
    if (score > bestScore) {
      bestScore = score;
      // Points into routes_, so a later add() can invalidate it.
      best.route = &r;
      best.params = std::move(params);
    }
  }
  return best;
}

}  // namespace kivora::devservice
