#include "ui/chat/chat_dates.h"

#include <QHash>
#include <memory>
#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

namespace kivora {

namespace {

icu::UnicodeString toIcu(const QString& s) {
  return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString& s) {
  return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

// Making a formatter reads locale data; every tile of a long history asks
// for the same two, so they are made once per language and skeleton.
icu::SimpleDateFormat* formatterFor(const QString& skeleton, const QString& language) {
  static QHash<QString, std::shared_ptr<icu::SimpleDateFormat>> made;
  const QString key = language + QLatin1Char('|') + skeleton;
  if (auto it = made.constFind(key); it != made.cend()) return it->get();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(language.toStdString(), status);
  if (U_FAILURE(status) || locale.isBogus()) {
    status = U_ZERO_ERROR;
    locale = icu::Locale::getRoot();
  }
  std::shared_ptr<icu::SimpleDateFormat> format;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_SUCCESS(status) && generator) {
    const icu::UnicodeString pattern = generator->getBestPattern(toIcu(skeleton), status);
    if (U_SUCCESS(status)) {
      auto f = std::make_shared<icu::SimpleDateFormat>(pattern, locale, status);
      if (U_SUCCESS(status)) format = std::move(f);
    }
  }
  // Bounded: a handful of languages and two skeletons in practice.
  if (made.size() > 64) made.clear();
  made.insert(key, format);
  return format.get();
}

}  // namespace

QString formatDateSkeleton(const QDateTime& at, const QString& skeleton, const QString& language) {
  icu::SimpleDateFormat* format = formatterFor(skeleton, language);
  if (!format || !at.isValid()) return QString();
  icu::UnicodeString out;
  format->format(UDate(at.toMSecsSinceEpoch()), out);
  return fromIcu(out);
}

QString messageDate(const QDateTime& at, const QString& language) {
  return formatDateSkeleton(at, QStringLiteral("yMMMd"), language);
}

QString messageTime(const QDateTime& at, const QString& language) {
  return formatDateSkeleton(at, QStringLiteral("Hm"), language);
}

bool differentLocalDays(const QDateTime& a, const QDateTime& b) {
  return a.toLocalTime().date() != b.toLocalTime().date();
}

int firstWeekdayOf(const QString& language) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(language.toStdString(), status);
  if (U_FAILURE(status) || locale.isBogus()) return 1;
  // The week's data belong to a region: a bare language ("pt") stands for
  // its likeliest full locale ("pt_BR"), not for the root's Monday.
  if (locale.getCountry()[0] == '\0') {
    icu::Locale full(locale);
    UErrorCode likely = U_ZERO_ERROR;
    full.addLikelySubtags(likely);
    if (U_SUCCESS(likely)) locale = full;
  }
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
  if (U_FAILURE(status) || !calendar) return 1;
  const UCalendarDaysOfWeek first = calendar->getFirstDayOfWeek(status);
  if (U_FAILURE(status)) return 1;
  // ICU counts Sunday 1 to Saturday 7.
  return first == UCAL_SUNDAY ? 7 : int(first) - 1;
}

}  // namespace kivora
