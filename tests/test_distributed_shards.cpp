// Shards: the I/N option, the fixed share of each shard, and the check before merging.
#include "distributed/shards.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "distributed/journal.hpp"

namespace fd = fringe::distributed;

// Follows a campaign split into shards from the option text to the check before merging.
// parse_shard turns I/N into a Shard, shard_units gives that shard its fixed units, and
// check_merge looks over the manifests of the shards and returns the first problem as one line, or
// nothing. The merge cases start from three whole shards, alter them and compare the message; the
// last test fixes the canonical settings text that fingerprints are taken from.
TEST(Shard, ParsesPlainOneBasedIndexOverCount) {
  EXPECT_EQ(fd::parse_shard("1/1"), (fd::Shard{1, 1}));
  EXPECT_EQ(fd::parse_shard("3/8"), (fd::Shard{3, 8}));
  EXPECT_EQ(fd::parse_shard("8/8"), (fd::Shard{8, 8}));
  EXPECT_EQ(fd::parse_shard("10/1000"), (fd::Shard{10, 1000}));
  EXPECT_EQ(fd::to_string(fd::Shard{3, 8}), "3/8");
}

TEST(Shard, RefusesAnythingElseWithOneLine) {
  // Three kinds of refusal: no slash at all; a slash with a side that is not plain digits, which
  // includes signs, spaces, leading zeros and a number too large to hold; and plain numbers
  // outside 1 <= I <= N.
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"0/4", "out of range"},  {"5/4", "out of range"},  {"1/0", "out of range"},
      {"0/0", "out of range"},  {"", "is not I/N"},       {"4", "is not I/N"},
      {"/", "plain decimal"},   {"1/", "plain decimal"},  {"/4", "plain decimal"},
      {"a/4", "plain decimal"}, {"1/4x", "plain decimal"}, {" 1/4", "plain decimal"},
      {"1/4 ", "plain decimal"}, {"+1/4", "plain decimal"}, {"-1/4", "plain decimal"},
      {"01/4", "plain decimal"}, {"1/04", "plain decimal"}, {"1.0/4", "plain decimal"},
      {"1/4/2", "plain decimal"}, {"0x1/4", "plain decimal"},
      {"1/99999999999999999999999", "plain decimal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      fd::parse_shard(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.reason), std::string::npos) << what;
      EXPECT_NE(what.find(std::string("'") + c.text + "'"), std::string::npos) << what;
    }
  }
}

TEST(Shard, SharesAreRoundRobinAndCoverEveryUnitOnce) {
  EXPECT_EQ(fd::shard_units(10, {2, 3}), (std::vector<std::size_t>{1, 4, 7}));
  EXPECT_EQ(fd::shard_units(2, {3, 3}), std::vector<std::size_t>{});
  for (const std::size_t units : {0u, 1u, 7u, 100u}) {
    for (const std::size_t n : {1u, 2u, 3u, 8u, 150u}) {
      std::vector<int> seen(units, 0);
      for (std::size_t i = 1; i <= n; ++i) {
        const auto share = fd::shard_units(units, {i, n});
        EXPECT_TRUE(std::is_sorted(share.begin(), share.end()));
        // Shares differ in size by one at most.
        EXPECT_LE(share.size(), units / n + 1);
        EXPECT_GE(share.size(), units / n);
        for (std::size_t u : share) ++seen[u];
      }
      // A unit missed has 0 and one given twice has 2, so counting the ones catches both.
      EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(units));
    }
  }
}

namespace {

// With 10 units, s1 holds 0, 3, 6, 9, s2 holds 1, 4, 7 and s3 holds 2, 5, 8; the messages expected
// below follow from this. The cases also rely on units being setting 0 and seed setting 1.
std::vector<fd::ShardManifest> three_shards(std::size_t units) {
  std::vector<fd::ShardManifest> shards;
  for (std::size_t i = 1; i <= 3; ++i) {
    shards.push_back({std::string("s").append(std::to_string(i)), {i, 3},
                      {{"units", std::to_string(units)}, {"seed", "7"}},
                      fd::shard_units(units, {i, 3})});
  }
  return shards;
}

}  // namespace

TEST(MergeCheck, NamesTheFirstProblemInOneLine) {
  using Shards = std::vector<fd::ShardManifest>;
  // Erasing the third unit of s1 removes 6. Dropping s2 loses 1, 4 and 7, and the lowest is
  // reported. Adding 9 to s3 and 5 to s1 makes two duplicates, of which 5 is named although 9 was
  // added first.
  const struct {
    const char* what;
    void (*damage)(Shards&);
    std::string message;
  } cases[] = {
      {"whole", [](Shards&) {}, ""},
      {"given in any order", [](Shards& s) { std::swap(s[0], s[2]); }, ""},
      {"a value differs", [](Shards& s) { s[1].settings[1].second = std::string(1, '8'); },
       "shard file s2's settings differ from s1's in field seed (8 vs 7)"},
      {"a field is missing", [](Shards& s) { s[2].settings.pop_back(); },
       "shard file s3's settings differ from s1's in field seed (present in one only)"},
      {"a field is renamed", [](Shards& s) { s[2].settings[0].first = "runs"; },
       "shard file s3's settings differ from s1's in field runs (present in one only)"},
      {"another shard count", [](Shards& s) { s[1].shard = {2, 4}; },
       "shard file s2 is shard 2/4 but s1 is shard 1/3"},
      {"a shard twice", [](Shards& s) { s[2] = s[1]; s[2].file = "s2-again"; },
       "shard files s2 and s2-again are both shard 2/3"},
      {"a shard missing", [](Shards& s) { s.erase(s.begin() + 1); },
       "unit 1 is in no shard file (shard 2/3 is missing)"},
      {"a unit missing from its shard", [](Shards& s) { s[0].units.erase(s[0].units.begin() + 2); },
       "unit 6 is missing from s1 (shard 1/3)"},
      {"a unit in two shards", [](Shards& s) { s[2].units.push_back(4); },
       "unit 4 is in both s2 and s3"},
      {"the lowest problem first", [](Shards& s) { s[2].units.push_back(9); s[0].units.push_back(5); },
       "unit 5 is in both s1 and s3"},
      {"a unit beyond the campaign", [](Shards& s) { s[1].units.push_back(10); },
       "shard file s2 holds unit 10, beyond the campaign's 10 units"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Shards shards = three_shards(10);
    c.damage(shards);
    const auto problem = fd::check_merge(shards, 10);
    EXPECT_EQ(problem.value_or(""), c.message);
  }
  EXPECT_EQ(fd::check_merge({}, 10).value_or(""), "no shard files");
  // Fewer units than shards: an empty shard file still counts.
  EXPECT_FALSE(fd::check_merge(three_shards(2), 2));
}

TEST(MergeCheck, CanonicalSettingsAreOneFieldALineInOrder) {
  EXPECT_EQ(fd::canonical_settings({{"units", "10"}, {"seed", "7"}}), "units=10\nseed=7\n");
  // The order of the fields counts, so a caller must list its settings in the same order every
  // time for fingerprints to match.
  EXPECT_NE(fd::fingerprint(fd::canonical_settings({{"a", "1"}, {"b", "2"}})),
            fd::fingerprint(fd::canonical_settings({{"b", "2"}, {"a", "1"}})));
}
