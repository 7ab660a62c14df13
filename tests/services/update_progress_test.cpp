// The progress reading of a client-update download: fraction, percentage and
// time left, and the wording of sizes, rates and durations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include <QLocale>

#include "services/desktop/update_progress.h"

namespace kivora {
namespace {

struct Reading {
  qint64 received;
  qint64 total;
  double rate;
  std::optional<double> fracao;
  std::optional<int> percentual;
  std::optional<qint64> restante;
};

class UpdateProgressReading : public ::testing::TestWithParam<Reading> {};

TEST_P(UpdateProgressReading, GivesFractionPercentageAndTimeLeft) {
  const Reading& r = GetParam();
  const AtualizacaoProgresso p(r.received, r.total, r.rate);
  ASSERT_EQ(p.fracao().has_value(), r.fracao.has_value());
  if (r.fracao) {
    EXPECT_DOUBLE_EQ(*p.fracao(), *r.fracao);
  }
  EXPECT_EQ(p.percentual(), r.percentual);
  EXPECT_EQ(p.restante(), r.restante);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

INSTANTIATE_TEST_SUITE_P(Table, UpdateProgressReading,
                         ::testing::Values(
                             // Unknown size: no fraction, no percentage, no time left.
                             Reading{500, 0, 100, std::nullopt, std::nullopt, std::nullopt},
                             Reading{0, -5, 100, std::nullopt, std::nullopt, std::nullopt},
                             Reading{0, 1000, 0, 0.0, 0, std::nullopt}, Reading{250, 1000, 250, 0.25, 25, 3},
                             // The remainder of the percentage is dropped, never rounded up.
                             Reading{999, 1000, 1, 0.999, 99, 1}, Reading{1000, 1000, 500, 1.0, 100, std::nullopt},
                             // More than announced is held at the ends.
                             Reading{1500, 1000, 500, 1.0, 100, std::nullopt}, Reading{-10, 1000, 500, 0.0, 0, 3},
                             // Less than a second left is one second; more than a day is a day.
                             Reading{999, 1000, 1e6, 0.999, 99, 1}, Reading{0, 1'073'741'824, 1, 0.0, 0, 86400},
                             // A rate that is not a finite positive number gives no time left.
                             Reading{100, 1000, -3, 0.1, 10, std::nullopt},
                             Reading{100, 1000, kInf, 0.1, 10, std::nullopt},
                             Reading{100, 1000, kNaN, 0.1, 10, std::nullopt},
                             // Near the size cap the percentage does not overflow.
                             Reading{1'073'741'823, 1'073'741'824, 1000, 1'073'741'823.0 / 1'073'741'824.0, 99, 1}));

struct Worded {
  double value;
  const char* text;
};

class UpdateProgressBytes : public ::testing::TestWithParam<Worded> {};

TEST_P(UpdateProgressBytes, WordsSizesWithAFullStop) {
  EXPECT_EQ(AtualizacaoProgresso::formatarBytes(GetParam().value), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Table, UpdateProgressBytes,
                         ::testing::Values(Worded{0, "0 B"}, Worded{1023, "1023 B"}, Worded{12.4, "12 B"},
                                           Worded{1024, "1.0 KB"}, Worded{1536, "1.5 KB"},
                                           Worded{1'048'575, "1024.0 KB"}, Worded{1'572'864, "1.5 MB"},
                                           Worded{25'165'824, "24.0 MB"}, Worded{1'073'741'824, "1.0 GB"},
                                           Worded{2.5 * 1'073'741'824, "2.5 GB"}, Worded{-7, "0 B"},
                                           Worded{kInf, "0 B"}, Worded{kNaN, "0 B"}));

struct Timed {
  qint64 seconds;
  const char* text;
};

class UpdateProgressTime : public ::testing::TestWithParam<Timed> {};

TEST_P(UpdateProgressTime, WordsDurations) {
  EXPECT_EQ(AtualizacaoProgresso::formatarTempo(GetParam().seconds), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Table, UpdateProgressTime,
                         ::testing::Values(Timed{0, "0 s"}, Timed{59, "59 s"}, Timed{60, "1 min 0 s"},
                                           Timed{3599, "59 min 59 s"}, Timed{3600, "1 h 0 min"},
                                           Timed{86400, "24 h 0 min"}, Timed{5430, "1 h 30 min"}, Timed{-4, "0 s"}));

TEST(UpdateProgressBytesLocale, IgnoresTheUsersDecimalComma) {
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
  const QString text = AtualizacaoProgresso::formatarBytes(1'572'864);
  QLocale::setDefault(before);
  EXPECT_EQ(text, QStringLiteral("1.5 MB"));
}

}  // namespace
}  // namespace kivora
