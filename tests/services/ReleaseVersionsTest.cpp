#include "services/ReleaseVersions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace talvora {
namespace {

using Identifiers = std::vector<std::string>;

SemanticVersion v(const std::string& text) {
    auto parsed = SemanticVersion::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(SemanticVersion{});
}

TEST(SemanticVersionTest, ParsesTagsIntoNumbersAndIdentifiers) {
    struct Case {
        std::string text;
        std::int64_t major, minor, patch;
        Identifiers prerelease;
    };
    const Case cases[] = {
        {"v1.2.3", 1, 2, 3, {}},
        {"V1.2.3", 1, 2, 3, {}},
        {" 1.2.3\n", 1, 2, 3, {}},
        {"1.2.3+build.7", 1, 2, 3, {}},
        {"1.2.3-rc.1+build.7", 1, 2, 3, {"rc", "1"}},
        {"+1.2.3", 1, 2, 3, {}},
        {"1..2.3", 1, 2, 3, {}},
        {"1.2.3-rc-1", 1, 2, 3, {"rc-1"}},
        {"01.002.3", 1, 2, 3, {}},
        {"1.0.0-RC.01", 1, 0, 0, {"RC", "01"}},
        {"9223372036854775807.0.0", INT64_MAX, 0, 0, {}},
    };
    for (const auto& c : cases) {
        auto parsed = SemanticVersion::parse(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, (SemanticVersion{c.major, c.minor, c.patch, c.prerelease})) << c.text;
    }
}

TEST(SemanticVersionTest, RefusesTextsThatAreNoVersion) {
    for (const char* text : {"", "   ", "v", "+", "++", "1.2", "1.2.3.4", "1.2.x", "1.2.3-", "1.2.3-rc..1",
                             "1.2.3-rc.", "-1.2.3", "nightly", "1.2. 3", "9223372036854775808.0.0", "vv1.2.3"}) {
        EXPECT_FALSE(SemanticVersion::parse(text)) << '"' << text << '"';
    }
}

TEST(SemanticVersionTest, PrecedenceFollowsTheReleaseOrder) {
    // Each one is below every later one.
    const std::vector<std::string> ascending = {
        "1.0.0-1",    "1.0.0-2",      "1.0.0-10",     "1.0.0-RC.1",  "1.0.0-alpha", "1.0.0-alpha.1",
        "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0",
        "1.0.1",      "1.9.9",        "1.10.0",       "2.0.0-rc.1",  "2.0.0"};
    for (size_t i = 0; i < ascending.size(); ++i) {
        for (size_t j = 0; j < ascending.size(); ++j) {
            const SemanticVersion a = v(ascending[i]), b = v(ascending[j]);
            EXPECT_EQ(a < b, i < j) << ascending[i] << " < " << ascending[j];
            EXPECT_EQ(a > b, i > j) << ascending[i] << " > " << ascending[j];
            EXPECT_EQ(a <= b, i <= j) << ascending[i] << " <= " << ascending[j];
            EXPECT_EQ(a >= b, i >= j) << ascending[i] << " >= " << ascending[j];
        }
    }
}

TEST(SemanticVersionTest, NumericallyEqualIdentifiersAreNeitherEqualNorOrdered) {
    for (auto [a, b] : {std::pair{"1.0.0-rc.01", "1.0.0-rc.1"}, std::pair{"1.0.0-rc.-0", "1.0.0-rc.0"}}) {
        EXPECT_NE(v(a), v(b));
        EXPECT_FALSE(v(a) < v(b));
        EXPECT_FALSE(v(b) < v(a));
    }
    EXPECT_TRUE(v("1.0.0-rc.-1") < v("1.0.0-rc.0"));
}

// Sorting needs a strict weak ordering: irreflexive, transitive, and "neither below the other"
// transitive too. Identifiers of equal value in one place used to end the comparison there, so
// rc.01.b counted as equivalent to both rc.1.a and rc.1.c although rc.1.a is below rc.1.c.
TEST(SemanticVersionTest, PrecedenceIsAStrictWeakOrdering) {
    std::vector<SemanticVersion> versions;
    for (const char* text : {"1.0.0-rc.01.b", "1.0.0-rc.1.a", "1.0.0-rc.1.c", "1.0.0-rc.1", "1.0.0-rc.01",
                             "1.0.0-rc", "1.0.0", "1.0.0-rc.2", "1.0.0-rc.02.a", "1.0.0-rc.-0.z", "1.0.0-rc.0.y", "0.9.0"})
        versions.push_back(v(text));
    auto equivalent = [](const SemanticVersion& a, const SemanticVersion& b) { return !(a < b) && !(b < a); };
    for (const auto& a : versions) {
        EXPECT_FALSE(a < a);
        for (const auto& b : versions) {
            for (const auto& c : versions) {
                if (a < b && b < c) {
                    EXPECT_TRUE(a < c);
                }
                if (equivalent(a, b) && equivalent(b, c)) {
                    EXPECT_TRUE(equivalent(a, c));
                }
            }
        }
    }
    EXPECT_TRUE(v("1.0.0-rc.1.a") < v("1.0.0-rc.01.b"));
    EXPECT_TRUE(v("1.0.0-rc.01.b") < v("1.0.0-rc.1.c"));
}

const char* kRelease = R"({"tag_name":"v1.3.0","name":"Talvora 1.3","body":"Notes","html_url":"https://example.com/r/1.3.0",
  "published_at":"2025-03-05T14:07:09Z","extra":{"ignored":true},
  "assets":[{"name":"talvora.tar","browser_download_url":"https://example.com/a","size":1234,"label":null}]})";

TEST(ReleaseRecordTest, DecodesReleasesAndTheirAssets) {
    auto release = Release::decode(*json::parse(kRelease));
    ASSERT_TRUE(release);
    EXPECT_EQ(release->tagName, "v1.3.0");
    EXPECT_EQ(release->name, "Talvora 1.3");
    EXPECT_EQ(release->body, "Notes");
    EXPECT_EQ(release->htmlUrl, "https://example.com/r/1.3.0");
    EXPECT_EQ(release->publishedAt, "2025-03-05T14:07:09Z");
    ASSERT_EQ(release->assets.size(), 1u);
    EXPECT_EQ(release->assets[0], (ReleaseAsset{"talvora.tar", "https://example.com/a", 1234}));

    auto bare = Release::decode(*json::parse(
        R"({"tag_name":"v1","name":null,"body":null,"html_url":"h","published_at":"p","assets":[]})"));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->name);
    EXPECT_FALSE(bare->body);
    EXPECT_TRUE(bare->assets.empty());
}

TEST(ReleaseRecordTest, MalformedRecordsDoNotDecode) {
    const char* cases[] = {
        R"({"name":"x","html_url":"h","published_at":"p","assets":[]})",                    // no tag
        R"({"tag_name":null,"html_url":"h","published_at":"p","assets":[]})",              // null tag
        R"({"tag_name":"v1","published_at":"p","assets":[]})",                             // no page
        R"({"tag_name":"v1","html_url":"h","assets":[]})",                                 // no date
        R"({"tag_name":"v1","html_url":"h","published_at":"p"})",                          // no assets
        R"({"tag_name":"v1","html_url":"h","published_at":"p","assets":{}})",              // assets not a list
        R"({"tag_name":"v1","body":7,"html_url":"h","published_at":"p","assets":[]})",    // body not text
        R"({"tag_name":"v1","html_url":"h","published_at":"p","assets":[{"name":"a","browser_download_url":"u"}]})",
        R"({"tag_name":"v1","html_url":"h","published_at":"p","assets":[{"name":"a","browser_download_url":"u","size":1.5}]})",
        R"({"tag_name":"v1","html_url":"h","published_at":"p","assets":[{"name":"a","browser_download_url":"u","size":"12"}]})",
        R"({"tag_name":"v1","html_url":"h","published_at":"p","assets":[{"name":"a","browser_download_url":"u","size":18446744073709551615}]})",
        R"(["not an object"])",
    };
    for (const char* text : cases) EXPECT_FALSE(Release::decode(*json::parse(text))) << text;
}

TEST(ReleaseRecordTest, FeedAndListingDecodeAsAWholeOrNotAtAll) {
    const std::string good = kRelease;
    const std::string noSize = R"({"tag_name":"v2.0.0","html_url":"h","published_at":"p","assets":[{"name":"a","browser_download_url":"u"}]})";

    auto feed = UpdateFeed::decode(R"({"schema_version":1,"releases":[)" + good + "]}");
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->schemaVersion, 1);
    ASSERT_EQ(feed->releases.size(), 1u);
    EXPECT_EQ(feed->releases[0].tagName, "v1.3.0");
    // Schema checks belong to the lookup: other versions and empty lists still decode.
    EXPECT_EQ(UpdateFeed::decode(R"({"schema_version":2,"releases":[]})")->schemaVersion, 2);

    for (std::string bad : {R"({"schema_version":1,"releases":[)" + good + "," + noSize + "]}",
                            std::string(R"({"releases":[]})"), std::string(R"({"schema_version":1})"),
                            std::string(R"({"schema_version":"1","releases":[]})"), std::string("[]"),
                            std::string("not json"), std::string(200, '[') + std::string(200, ']')}) {
        EXPECT_FALSE(UpdateFeed::decode(bad)) << bad;
    }

    auto listing = decodeReleaseListing("[" + good + "," + good + "]");
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->size(), 2u);
    EXPECT_TRUE(decodeReleaseListing("[]")->empty());
    EXPECT_FALSE(decodeReleaseListing("[" + good + "," + noSize + "]"));
    EXPECT_FALSE(decodeReleaseListing(R"({"message":"Not Found"})"));
}

TEST(ReleaseRecordTest, ReadsInternetTimeStamps) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"2025-03-05T14:07:09Z", 1741183629.0},
        {"2025-03-05T14:07:09.123Z", 1741183629.123},
        {"2025-03-05T15:07:09+01:00", 1741183629.0},
        {"2025-03-05T09:37:09-04:30", 1741183629.0},
        {"2024-02-29T00:00:00Z", 1709164800.0},
        {"1970-01-01T00:00:00z", 0.0},
        {"2025-03-05", std::nullopt},
        {"2025-03-05T14:07:09", std::nullopt},
        {"2025-03-05 14:07:09Z", std::nullopt},
        {"2025-02-29T00:00:00Z", std::nullopt},
        {"2025-13-01T00:00:00Z", std::nullopt},
        {"2025-03-05T24:00:00Z", std::nullopt},
        {"2025-03-05T14:07:09.Z", std::nullopt},
        {"2025-03-05T14:07:09Zjunk", std::nullopt},
        {"2025-03-05T14:07:09+0100", std::nullopt},
    };
    for (const auto& c : cases) {
        auto date = parseInternetDateTime(c.text);
        ASSERT_EQ(date.has_value(), c.seconds.has_value()) << c.text;
        if (date) {
            EXPECT_NEAR(date->secondsSince1970, *c.seconds, 1e-6) << c.text;
        }
    }
}

Release release(const std::string& tag, const std::string& publishedAt) {
    return Release{tag, std::nullopt, std::nullopt, "https://example.com/" + tag, publishedAt, {}};
}

std::vector<std::string> tagsOf(const std::vector<ReleaseCandidate>& candidates) {
    std::vector<std::string> tags;
    for (const auto& c : candidates) tags.push_back(c.release.tagName + "@" + c.release.publishedAt.substr(8, 2));
    return tags;
}

TEST(ReleaseCandidateTest, KeepsVersionedDatedReleasesOldestFirst) {
    auto longDate = [](Date date) { return "day " + std::to_string(static_cast<long>(date.secondsSince1970 / 86400)); };
    auto candidates = releaseCandidates(
        {release("v2.0.0", "2025-03-07T00:00:00Z"), release("nightly", "2025-03-01T00:00:00Z"),
         release(" V1.5.0-rc.1\n", "2025-03-02T00:00:00.5Z"), release("v2.0.0", "2025-03-03T00:00:00Z"),
         release("v3.0.0", "2025-03-05"), release("v1.4.0+b7", "2025-03-04T00:00:00Z")},
        longDate);
    EXPECT_EQ(tagsOf(candidates),
              (std::vector<std::string>{"v1.4.0+b7@04", " V1.5.0-rc.1\n@02", "v2.0.0@03", "v2.0.0@07"}));
    EXPECT_EQ(candidates[0].versionString, "1.4.0+b7");
    EXPECT_EQ(candidates[1].versionString, "1.5.0-rc.1");
    EXPECT_EQ(candidates[1].version, (SemanticVersion{1, 5, 0, {"rc", "1"}}));
    EXPECT_DOUBLE_EQ(candidates[1].publishedDate.secondsSince1970, 1740873600.5);
    EXPECT_EQ(candidates[3].releaseDateString, "day 20154");
    EXPECT_TRUE(releaseCandidates({}, longDate).empty());
}

TEST(ReleaseCandidateTest, VersionsOfEqualPrecedenceGoByDateWhateverTheInputOrder) {
    // rc.01 and rc.1 are neither below the other; mixed with a repeated tag, comparing only the
    // repeated tag by date broke the ordering the sort relies on.
    std::vector<Release> releases = {release("v1.0.0-rc.01", "2025-03-09T00:00:00Z"),
                                     release("v1.0.0-rc.1", "2025-03-05T00:00:00Z"),
                                     release("v1.0.0-rc.01", "2025-03-01T00:00:00Z"),
                                     release("v1.0.0-rc.2", "2025-03-02T00:00:00Z"),
                                     release("v0.9.0", "2025-03-08T00:00:00Z")};
    const std::vector<std::string> expected = {"v0.9.0@08", "v1.0.0-rc.01@01", "v1.0.0-rc.1@05", "v1.0.0-rc.01@09",
                                               "v1.0.0-rc.2@02"};
    auto byText = [](const Release& a, const Release& b) { return a.tagName + a.publishedAt < b.tagName + b.publishedAt; };
    std::sort(releases.begin(), releases.end(), byText);
    do {
        EXPECT_EQ(tagsOf(releaseCandidates(releases, nullptr)), expected);
    } while (std::next_permutation(releases.begin(), releases.end(), byText));
}

TEST(ReleaseLookupErrorTest, DescriptionsNameTheProblem) {
    struct Case {
        ReleaseLookupError error;
        std::string text;
    };
    const Case cases[] = {
        {ReleaseLookupError::httpStatus(429, "3:42 PM"),
         "The update server\u2019s limit is temporarily exhausted. Try again after 3:42 PM."},
        {ReleaseLookupError::httpStatus(403),
         "The update server\u2019s limit is temporarily exhausted. Please try again later."},
        {ReleaseLookupError::httpStatus(500, "3:42 PM"), "The update server returned status 500."},
        {ReleaseLookupError::httpStatus(404), "The update server returned status 404."},
        {ReleaseLookupError::invalidResponse(), "The update server returned an invalid response."},
        {ReleaseLookupError::invalidManifest(), "The update server returned invalid release information."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.text);
        EXPECT_EQ(c.error.toError().message, c.text);
        EXPECT_EQ(c.error.toError().domain, ReleaseLookupError::kDomain);
    }
}

TEST(UpdateStatusTest, ErrorsAreEqualOnlyWithTheSameMessage) {
    EXPECT_EQ(UpdateStatus::idle(), UpdateStatus::idle());
    EXPECT_EQ(UpdateStatus::error("a"), UpdateStatus::error("a"));
    EXPECT_NE(UpdateStatus::error("a"), UpdateStatus::error("b"));
    EXPECT_NE(UpdateStatus::idle(), UpdateStatus::downloading());
    EXPECT_NE(UpdateStatus::installing(), UpdateStatus::readyToRelaunch());
}

} // namespace
} // namespace talvora
