#include "KeldrinCore/ModelHubClient.h"
#include "KeldrinCore/HubApiWrapper.h"
#include "KeldrinCore/HubClientError.h"
#include "KeldrinCore/Logging.h"

#include "support/FakeModelHub.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

namespace talvora::keldrin {
namespace {

namespace fs = std::filesystem;
using talvora::testing::FakeModelHub;
using talvora::testing::HttpTestRequest;
using talvora::testing::readFile;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

const Repo kRepo{"keldrinlabs/murmant-coreml", RepoType::models};

// Every file below the mirror, relative to it, without our records folder.
std::vector<std::string> mirroredFiles(const fs::path& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string relative = fs::relative(it->path(), folder).string();
        if (relative.rfind(ModelHubClient::kMetadataFolder, 0) == 0) continue;
        if (it->is_regular_file()) files.push_back(relative);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Sizes of the files kept in the records folder's incomplete folder, smallest first.
std::vector<std::uintmax_t> keptSizes(const fs::path& repoFolder) {
    std::vector<std::uintmax_t> sizes;
    std::error_code ec;
    for (fs::directory_iterator it(repoFolder / ModelHubClient::kMetadataFolder / "incomplete", ec), end;
         !ec && it != end; it.increment(ec)) {
        sizes.push_back(fs::file_size(it->path()));
    }
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

// Bytes that differ from position to position, so a piece in the wrong place shows.
std::string patterned(size_t size, int seed) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 31 + i / 256 + seed) % 251);
    return out;
}

class ModelHubClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!hub.started()) GTEST_SKIP() << "cannot listen on the loopback interface";
        hub.addFile(kRepo.id, "config.json", "{\"name\": \"support\"}");
        hub.addFile(kRepo.id, "openai_whisper-base/AudioEncoder.mlmodelc/weights.bin", std::string(3000, 'w'),
                    true);
        hub.addFile(kRepo.id, "openai_whisper-base/AudioEncoder.mlmodelc/model.json",
                    "{\"kind\": \"encoder\"}");
        hub.addFile(kRepo.id, "openai_whisper-base/TextDecoder.mlmodelc/model.json",
                    "{\"kind\": \"decoder\"}");
        hub.addFile(kRepo.id, "openai_whisper-base.en/TextDecoder.mlmodelc/model.json",
                    "{\"kind\": \"english\"}");
    }

    ModelHubClient::Settings settings(std::optional<std::string> token = std::nullopt) const {
        ModelHubClient::Settings s;
        s.downloadBase = base.path();
        s.endpoint = hub.endpoint();
        s.token = std::move(token);
        s.environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        return s;
    }
    ModelHubClient client(std::optional<std::string> token = std::nullopt) const {
        return ModelHubClient(settings(token));
    }
    ModelHubClient offlineClient() const {
        auto s = settings();
        s.offlineMode = true;
        return ModelHubClient(s);
    }

    FakeModelHub hub;
    talvora::testing::TempDir base;
};

TEST_F(ModelHubClientTest, ListingRequestsTheRevisionPathWithTheToken) {
    auto names = client("secret-token").getFilenames(kRepo, "main", {});
    ASSERT_TRUE(names) << names.error().message;
    // No pattern: every file in the hub's order.
    EXPECT_THAT(*names, ElementsAre("config.json", "openai_whisper-base/AudioEncoder.mlmodelc/weights.bin",
                                    "openai_whisper-base/AudioEncoder.mlmodelc/model.json",
                                    "openai_whisper-base/TextDecoder.mlmodelc/model.json",
                                    "openai_whisper-base.en/TextDecoder.mlmodelc/model.json"));
    auto requests = hub.hub().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api/models/keldrinlabs/murmant-coreml/revision/main");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer secret-token");

    // A revision is one path segment, whatever it holds.
    hub.hub().clearRequests();
    (void)client().getFilenames(kRepo, "refs/pr/1", {});
    EXPECT_EQ(hub.hub().requests().at(0).target,
              "/api/models/keldrinlabs/murmant-coreml/revision/refs%2Fpr%2F1");
}

TEST_F(ModelHubClientTest, NoTokenOrAnEmptyTokenSendsNoAuthorization) {
    ModelHubClient::Settings withEnvironmentToken = settings();
    withEnvironmentToken.environment = [](const std::string& name) -> std::optional<std::string> {
        if (name == ModelHubClient::kTokenVariable) return "from-environment";
        return std::nullopt;
    };
    ASSERT_TRUE(ModelHubClient(withEnvironmentToken).getFilenames(kRepo, "main", {}));
    EXPECT_EQ(hub.hub().requests().back().header("authorization"), "Bearer from-environment");

    withEnvironmentToken.token = ""; // an explicit empty token means none, whatever the environment says
    ASSERT_TRUE(ModelHubClient(withEnvironmentToken).getFilenames(kRepo, "main", {}));
    EXPECT_EQ(hub.hub().requests().back().header("authorization"), std::nullopt);

    ASSERT_TRUE(client().getFilenames(kRepo, "main", {}));
    EXPECT_EQ(hub.hub().requests().back().header("authorization"), std::nullopt);
}

TEST_F(ModelHubClientTest, GlobsFollowShellMatchingAcrossSlashes) {
    auto c = client();
    // "*<folder>/*" takes every file below that folder at any depth, and none of the ".en" sibling.
    auto base = c.getFilenames(kRepo, "main", {"*openai_whisper-base/*"});
    ASSERT_TRUE(base);
    EXPECT_THAT(*base, UnorderedElementsAre("openai_whisper-base/AudioEncoder.mlmodelc/weights.bin",
                                            "openai_whisper-base/AudioEncoder.mlmodelc/model.json",
                                            "openai_whisper-base/TextDecoder.mlmodelc/model.json"));
    // Overlapping patterns give each file once; "?" crosses "/" too; matching is case-sensitive.
    auto overlapping = c.getFilenames(kRepo, "main", {"*TextDecoder*", "*base.en/*"});
    ASSERT_TRUE(overlapping);
    EXPECT_THAT(*overlapping, UnorderedElementsAre("openai_whisper-base/TextDecoder.mlmodelc/model.json",
                                                   "openai_whisper-base.en/TextDecoder.mlmodelc/model.json"));
    EXPECT_THAT(*c.getFilenames(kRepo, "main", {"config?json"}), ElementsAre("config.json"));
    EXPECT_THAT(*c.getFilenames(kRepo, "main", {"CONFIG.JSON"}), ElementsAre());
    EXPECT_THAT(*c.getFilenames(kRepo, "main", {"[c]onfig.json"}), ElementsAre("config.json"));
}

TEST_F(ModelHubClientTest, StatusesAndBadAnswersMapToClearFailures) {
    struct Case {
        const char* name;
        std::optional<int> status;
        std::optional<std::string> body;
        HubClientError::Code code;
    };
    for (const Case& c : std::vector<Case>{
             {"401", 401, std::nullopt, HubClientError::AuthorizationRequired},
             {"403", 403, std::nullopt, HubClientError::AuthorizationRequired},
             {"404", 404, std::nullopt, HubClientError::FileNotFound},
             {"500", 500, std::nullopt, HubClientError::HttpStatusCode},
             {"not JSON", std::nullopt, std::string("<html>"), HubClientError::ResponseError},
             {"no siblings", std::nullopt, std::string("{\"id\": 1}"), HubClientError::ResponseError},
             {"sibling without name", std::nullopt, std::string("{\"siblings\": [{\"size\": 1}]}"),
              HubClientError::ResponseError},
         }) {
        hub.change(kRepo.id, [&](FakeModelHub::RepoData& data) {
            data.listingStatus = c.status;
            data.listingBody = c.body;
        });
        auto names = client().getFilenames(kRepo, "main", {});
        ASSERT_FALSE(names) << c.name;
        EXPECT_TRUE(HubClientError::is(names.error(), c.code)) << c.name << ": " << names.error().message;
    }
    // A 404 names the last path segment.
    hub.change(kRepo.id, [](FakeModelHub::RepoData& data) { data.listingStatus = 404; });
    EXPECT_EQ(client().getFilenames(kRepo, "main", {}).error().message,
              "The model hub has no entry named \"main\".");

    // Nothing listening: a network failure.
    ModelHubClient::Settings closed = settings();
    closed.endpoint = "http://127.0.0.1:1";
    auto refused = ModelHubClient(closed).getFilenames(kRepo, "main", {});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(HubClientError::is(refused.error(), HubClientError::NetworkError));

    // Malformed requests never reach the network.
    for (const auto& [endpoint, repo] :
         std::vector<std::pair<std::string, std::string>>{{"not a url", kRepo.id},
                                                          {"ftp://127.0.0.1", kRepo.id},
                                                          {"", kRepo.id},
                                                          {hub.endpoint(), "../etc"},
                                                          {hub.endpoint(), "org/name/extra"},
                                                          {hub.endpoint(), "org\\name"}}) {
        ModelHubClient::Settings bad = settings();
        bad.endpoint = endpoint;
        auto result = ModelHubClient(bad).getFilenames(Repo{repo, RepoType::models}, "main", {});
        ASSERT_FALSE(result) << endpoint << " " << repo;
        EXPECT_TRUE(HubClientError::is(result.error(), HubClientError::InvalidRequest))
            << result.error().message;
    }
}

TEST_F(ModelHubClientTest, SnapshotMirrorsFilesAndSecondSnapshotOnlyAsksForMetadata) {
    auto c = client("tok");
    std::vector<double> fractions;
    auto folder =
        c.snapshot(kRepo, "main", {"*openai_whisper-base/*", "config.json"},
                   [&](const Progress& progress) { fractions.push_back(progress.fractionCompleted()); });
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(*folder, base.path() / "models" / "keldrinlabs" / "murmant-coreml");
    EXPECT_EQ(*folder, c.localRepoLocation(kRepo));
    EXPECT_THAT(mirroredFiles(*folder),
                ElementsAre("config.json", "openai_whisper-base/AudioEncoder.mlmodelc/model.json",
                            "openai_whisper-base/AudioEncoder.mlmodelc/weights.bin",
                            "openai_whisper-base/TextDecoder.mlmodelc/model.json"));
    EXPECT_EQ(readFile(*folder / "openai_whisper-base/AudioEncoder.mlmodelc/weights.bin"),
              std::string(3000, 'w'));
    ASSERT_FALSE(fractions.empty());
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));

    // Each file: HEAD with "Accept-Encoding: identity" on the resolve URL, then GET.
    auto requests = hub.hub().requests();
    auto head = std::find_if(requests.begin(), requests.end(),
                             [](const HttpTestRequest& r) { return r.method == "HEAD"; });
    ASSERT_NE(head, requests.end());
    EXPECT_EQ(head->header("accept-encoding"), "identity");
    EXPECT_EQ(head->header("authorization"), "Bearer tok");
    EXPECT_EQ(hub.count("HEAD", "/keldrinlabs/murmant-coreml/resolve/main/"), 4);
    EXPECT_EQ(hub.count("GET", "/keldrinlabs/murmant-coreml/resolve/main/"), 4);

    // Second snapshot: the version tags match the records, so nothing is fetched again.
    hub.hub().clearRequests();
    hub.storage().clearRequests();
    ASSERT_TRUE(c.snapshot(kRepo, "main", {"*openai_whisper-base/*", "config.json"}, nullptr));
    EXPECT_EQ(hub.count("HEAD", "/keldrinlabs/"), 4);
    EXPECT_EQ(hub.count("GET", "/keldrinlabs/"), 0);
    EXPECT_TRUE(hub.storage().requests().empty());

    // A changed file (new version tag) and a file damaged on disk are fetched again.
    hub.addFile(kRepo.id, "config.json", "{\"name\": \"changed\"}");
    std::ofstream(*folder / "openai_whisper-base/TextDecoder.mlmodelc/model.json") << "x";
    hub.hub().clearRequests();
    ASSERT_TRUE(c.snapshot(kRepo, "main", {"*openai_whisper-base/*", "config.json"}, nullptr));
    EXPECT_EQ(hub.count("GET", "/keldrinlabs/"), 2);
    EXPECT_EQ(readFile(*folder / "config.json"), "{\"name\": \"changed\"}");
    EXPECT_EQ(readFile(*folder / "openai_whisper-base/TextDecoder.mlmodelc/model.json"),
              "{\"kind\": \"decoder\"}");
}

TEST_F(ModelHubClientTest, SnapshotProgressFollowsTheBytesNotTheNumberOfFiles) {
    // Four small files and one of 3000 bytes: the bar may never run ahead of the bytes that went out, as it
    // would if every file counted alike (four small files done would read 0.8).
    std::size_t total = 0;
    hub.change(kRepo.id, [&](FakeModelHub::RepoData& data) {
        for (const auto& [name, file] : data.files) {
            if (name.find("whisper-base.en") == std::string::npos) total += file.content.size();
        }
    });
    std::vector<std::pair<double, std::size_t>> reports;
    auto folder = client().snapshot(kRepo, "main", {"*openai_whisper-base/*", "config.json"},
                                    [&](const Progress& progress) {
                                        reports.emplace_back(progress.fractionCompleted(), hub.fileBytesSent());
                                    });
    ASSERT_TRUE(folder) << folder.error().message;
    ASSERT_FALSE(reports.empty());
    for (const auto& [fraction, sent] : reports) {
        EXPECT_LE(fraction, static_cast<double>(sent) / static_cast<double>(total) + 1e-9)
            << "after " << sent << " of " << total << " bytes";
    }
    EXPECT_DOUBLE_EQ(reports.back().first, 1.0);
}

TEST_F(ModelHubClientTest, RedirectToAnotherHostDropsTheToken) {
    auto folder = client("secret-token").snapshot(kRepo, "main", {"*weights.bin"}, nullptr);
    ASSERT_TRUE(folder) << folder.error().message;
    auto storageRequests = hub.storage().requests();
    ASSERT_EQ(storageRequests.size(), 1u);
    EXPECT_EQ(storageRequests[0].method, "GET");
    EXPECT_EQ(storageRequests[0].header("authorization"), std::nullopt);
    // The hub itself still got it for the metadata and the first request of the download.
    for (const auto& request : hub.hub().requests())
        EXPECT_EQ(request.header("authorization"), "Bearer secret-token");
}

TEST_F(ModelHubClientTest, TokenIsNeverLogged) {
    std::vector<std::string> lines;
    Logging::updateLogLevel(Logging::LogLevel::debug);
    Logging::updateCallback([&](const std::string& line) { lines.push_back(line); });
    hub.requireToken("right-token");
    (void)client("wrong-token-value").snapshot(kRepo, "main", {"config.json"}, nullptr);
    (void)client("right-token").snapshot(kRepo, "main", {"*weights.bin"}, nullptr);
    Logging::updateCallback(nullptr);
    Logging::updateLogLevel(Logging::LogLevel::none);
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("token-value"), std::string::npos) << line;
        EXPECT_EQ(line.find("right-token"), std::string::npos) << line;
    }
}

TEST_F(ModelHubClientTest, ServerFileNamesThatLeaveTheMirrorAreRefused) {
    talvora::testing::writeFile(base / "outside.txt", "keep");
    for (const std::string& name :
         std::vector<std::string>{"../../outside.txt", "/etc/passwd", "a/../../outside.txt", "a//b", "./a",
                                  "a\\..\\b", std::string("a\0b", 3), "a\nb", ".talvora-hub/files/x", "a/"}) {
        hub.change(kRepo.id,
                   [&](FakeModelHub::RepoData& data) { data.listedNames = std::vector<std::string>{name}; });
        auto listing = client().getFilenames(kRepo, "main", {});
        ASSERT_FALSE(listing) << name;
        EXPECT_TRUE(HubClientError::is(listing.error(), HubClientError::UnsafeFileName))
            << listing.error().message;
        auto snapshot = client().snapshot(kRepo, "main", {}, nullptr);
        ASSERT_FALSE(snapshot);
        EXPECT_TRUE(HubClientError::is(snapshot.error(), HubClientError::UnsafeFileName));
    }
    EXPECT_EQ(readFile(base / "outside.txt"), "keep");
    EXPECT_EQ(hub.count("HEAD"), 0);
    // Dots inside names are fine.
    EXPECT_TRUE(ModelHubClient::isSafeRelativePath(".gitattributes"));
    EXPECT_TRUE(ModelHubClient::isSafeRelativePath("a/..b/c.."));
    // Names the patterns leave out do not matter.
    hub.change(kRepo.id, [](FakeModelHub::RepoData& data) {
        data.listedNames = std::vector<std::string>{"../evil", "config.json"};
    });
    EXPECT_THAT(*client().getFilenames(kRepo, "main", {"config.json"}), ElementsAre("config.json"));
}

TEST_F(ModelHubClientTest, InterruptedOrCorruptDownloadsLeaveNoFileAndKeepTheOldOne) {
    auto c = client();
    const fs::path folder = c.localRepoLocation(kRepo);
    for (bool large : {false, true}) {
        const std::string name =
            large ? "openai_whisper-base/AudioEncoder.mlmodelc/weights.bin" : "config.json";
        hub.change(kRepo.id, [&](FakeModelHub::RepoData& data) { data.files[name].truncateAfter = 10; });
        auto snapshot = c.snapshot(kRepo, "main", {name}, nullptr);
        ASSERT_FALSE(snapshot) << name;
        EXPECT_TRUE(HubClientError::is(snapshot.error(), HubClientError::NetworkError))
            << snapshot.error().message;
        EXPECT_FALSE(fs::exists(folder / name)) << name;
        hub.change(kRepo.id, [&](FakeModelHub::RepoData& data) { data.files[name].truncateAfter.reset(); });
    }
    // What arrived is kept for the next attempt, out of sight of the mirror.
    EXPECT_THAT(keptSizes(folder), ElementsAre(10u, 10u));

    // A good copy is in place; a new version that arrives damaged does not replace it.
    ASSERT_TRUE(c.snapshot(kRepo, "main", {"config.json"}, nullptr));
    hub.addFile(kRepo.id, "config.json", "{\"name\": \"newer\"}");
    hub.change(kRepo.id, [](FakeModelHub::RepoData& data) { data.files["config.json"].truncateAfter = 3; });
    ASSERT_FALSE(c.snapshot(kRepo, "main", {"config.json"}, nullptr));
    EXPECT_EQ(readFile(folder / "config.json"), "{\"name\": \"support\"}");

    // Content that does not match the announced checksum is refused the same way.
    const std::string weights = "openai_whisper-base/AudioEncoder.mlmodelc/weights.bin";
    hub.change(kRepo.id, [&](FakeModelHub::RepoData& data) {
        data.files[weights].content = std::string(3000, 'x'); // same size, other bytes, old tag
    });
    auto mismatch = c.snapshot(kRepo, "main", {weights}, nullptr);
    ASSERT_FALSE(mismatch);
    EXPECT_TRUE(HubClientError::is(mismatch.error(), HubClientError::IntegrityMismatch))
        << mismatch.error().message;
    EXPECT_FALSE(fs::exists(folder / weights));
    // Only the cut-off new version of config.json is left: the rejected bytes of the weights are gone.
    EXPECT_THAT(keptSizes(folder), ElementsAre(3u));
}

// A file cut off after its first thousand bytes, then served whole again.
class ResumedDownloadTest : public ModelHubClientTest {
protected:
    static constexpr size_t kCut = 1000;
    const std::string content = patterned(3000, 7);

    // An attempt at a large file that breaks off; gives the range it asked for.
    std::optional<std::string> interrupt(const std::string& name, size_t after = kCut) {
        hub.hub().clearRequests();
        hub.storage().clearRequests();
        hub.change(kRepo.id, [&](FakeModelHub::RepoData& data) { data.files[name].truncateAfter = after; });
        auto cut = client().snapshot(kRepo, "main", {name}, nullptr);
        EXPECT_FALSE(cut);
        if (!cut) {
            EXPECT_TRUE(HubClientError::is(cut.error(), HubClientError::NetworkError)) << cut.error().message;
        }
        EXPECT_FALSE(fs::exists(folder() / name));
        hub.change(kRepo.id, [&](FakeModelHub::RepoData& data) { data.files[name].truncateAfter.reset(); });
        auto requests = contentRequests(true);
        std::optional<std::string> range = requests.empty() ? std::nullopt : requests[0].header("range");
        hub.hub().clearRequests();
        hub.storage().clearRequests();
        return range;
    }
    fs::path folder() const { return client().localRepoLocation(kRepo); }
    // GET requests for file content on the server that sends it (storage for large files).
    std::vector<HttpTestRequest> contentRequests(bool large) {
        std::vector<HttpTestRequest> out;
        for (const auto& request : (large ? hub.storage() : hub.hub()).requests()) {
            if (request.method == "GET" && request.target.find("/api/") != 0) out.push_back(request);
        }
        return out;
    }
};

TEST_F(ResumedDownloadTest, InterruptedFileContinuesWhereItStopped) {
    for (bool large : {true, false}) {
        SCOPED_TRACE(large ? "large file behind a redirect" : "small file");
        const std::string name = large ? "big/weights.bin" : "notes.txt";
        hub.addFile(kRepo.id, name, content, large);
        interrupt(name);
        EXPECT_THAT(keptSizes(folder()), ElementsAre(kCut));

        const size_t sentBefore = hub.fileBytesSent();
        std::vector<double> fractions;
        auto resumed = client().snapshot(kRepo, "main", {name}, [&](const Progress& progress) {
            fractions.push_back(progress.fractionCompleted());
        });
        ASSERT_TRUE(resumed) << resumed.error().message;
        EXPECT_EQ(readFile(folder() / name), content);
        EXPECT_EQ(hub.fileBytesSent() - sentBefore, content.size() - kCut); // only the rest travelled
        auto requests = contentRequests(large);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].header("range"), "bytes=1000-");
        if (large) {
            // Every hop asks for the same range: the hub first, which redirects to the storage host.
            auto hops = contentRequests(false);
            ASSERT_EQ(hops.size(), 1u);
            EXPECT_EQ(hops[0].header("range"), "bytes=1000-");
        }
        // The kept third counts as done from the first report on.
        ASSERT_FALSE(fractions.empty());
        EXPECT_NEAR(fractions.front(), 0.33, 0.005);
        EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
        EXPECT_THAT(keptSizes(folder()), ElementsAre());

        // A third snapshot finds the file current.
        hub.storage().clearRequests();
        hub.hub().clearRequests();
        ASSERT_TRUE(client().snapshot(kRepo, "main", {name}, nullptr));
        EXPECT_TRUE(contentRequests(large).empty());
    }
}

TEST_F(ResumedDownloadTest, ServerThatCannotContinueGetsTheWholeFile) {
    struct Case {
        const char* name;
        std::function<void(FakeModelHub::File&)> misbehave;
        size_t requests; // content requests of the second snapshot
    };
    const std::string name = "big/weights.bin";
    for (const Case& c : std::vector<Case>{
             {"range ignored (200)", [](FakeModelHub::File& f) { f.ignoresRange = true; }, 1},
             {"another range (206 from 0)", [](FakeModelHub::File& f) { f.rangeStartOverride = 0; }, 2},
             {"another range (206 from 2000)", [](FakeModelHub::File& f) { f.rangeStartOverride = 2000; }, 2},
             {"range refused (416)", [](FakeModelHub::File& f) { f.rangeStartOverride = 5000; }, 2},
         }) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        hub.addFile(kRepo.id, name, content, true);
        interrupt(name);
        hub.change(kRepo.id, [&](FakeModelHub::RepoData& data) { c.misbehave(data.files[name]); });

        auto again = client().snapshot(kRepo, "main", {name}, nullptr);
        ASSERT_TRUE(again) << again.error().message;
        EXPECT_EQ(readFile(folder() / name), content);
        auto requests = contentRequests(true);
        ASSERT_EQ(requests.size(), c.requests);
        EXPECT_EQ(requests.front().header("range"), "bytes=1000-");
        if (c.requests == 2) {
            EXPECT_EQ(requests.back().header("range"), std::nullopt);
        }
        EXPECT_THAT(keptSizes(folder()), ElementsAre());
    }
}

TEST_F(ResumedDownloadTest, NewVersionStartsOverAndDropsTheOldBytes) {
    const std::string name = "big/weights.bin";
    hub.addFile(kRepo.id, name, content, true);
    interrupt(name);

    const std::string newer = patterned(2500, 99);
    hub.addFile(kRepo.id, name, newer, true);
    // The new version's attempt asks for everything, and only its own bytes are kept.
    EXPECT_EQ(interrupt(name, 500), std::nullopt);
    EXPECT_THAT(keptSizes(folder()), ElementsAre(500u));

    auto done = client().snapshot(kRepo, "main", {name}, nullptr);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(readFile(folder() / name), newer);
    EXPECT_EQ(contentRequests(true).at(0).header("range"), "bytes=500-");
    EXPECT_THAT(keptSizes(folder()), ElementsAre());
}

TEST_F(ResumedDownloadTest, DamagedKeptBytesAreRefusedThenDropped) {
    const std::string name = "big/weights.bin";
    hub.addFile(kRepo.id, name, content, true);
    interrupt(name);
    // Damage the kept bytes on disk.
    fs::path incomplete = folder() / ModelHubClient::kMetadataFolder / "incomplete";
    fs::path kept = fs::directory_iterator(incomplete)->path();
    {
        std::fstream file(kept, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(10);
        file.write("XXXX", 4);
    }

    auto refused = client().snapshot(kRepo, "main", {name}, nullptr);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(HubClientError::is(refused.error(), HubClientError::IntegrityMismatch))
        << refused.error().message;
    EXPECT_FALSE(fs::exists(folder() / name));
    EXPECT_THAT(keptSizes(folder()), ElementsAre());

    hub.storage().clearRequests();
    auto third = client().snapshot(kRepo, "main", {name}, nullptr);
    ASSERT_TRUE(third) << third.error().message;
    EXPECT_EQ(readFile(folder() / name), content);
    EXPECT_EQ(contentRequests(true).at(0).header("range"), std::nullopt);
}

TEST_F(ResumedDownloadTest, KeptBytesInUseByAnotherDownloadAreLeftAlone) {
    const std::string name = "big/weights.bin";
    hub.addFile(kRepo.id, name, content, true);
    interrupt(name);
    fs::path kept = fs::directory_iterator(folder() / ModelHubClient::kMetadataFolder / "incomplete")->path();
    int fd = ::open(kept.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0); // as another process downloading the same file would

    auto done = client().snapshot(kRepo, "main", {name}, nullptr);
    ::close(fd);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(readFile(folder() / name), content);
    EXPECT_EQ(contentRequests(true).at(0).header("range"), std::nullopt);
    EXPECT_THAT(keptSizes(folder()), ElementsAre(kCut)); // untouched, and no stray temporary file
}

TEST_F(ModelHubClientTest, CancelledSnapshotStopsAndLeavesNoFileInTheMirror) {
    std::stop_source before;
    before.request_stop();
    auto cancelled = client().snapshot(kRepo, "main", {}, nullptr, before.get_token());
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().isCancellation());
    EXPECT_TRUE(hub.hub().requests().empty());

    // Cancelled as soon as the first bytes arrive.
    std::stop_source during;
    auto stopped = client().snapshot(
        kRepo, "main", {"*openai_whisper-base/*"},
        [&](const Progress& progress) {
            if (progress.fractionCompleted() > 0) during.request_stop();
        },
        during.get_token());
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().isCancellation()) << stopped.error().message;
    const fs::path folder = client().localRepoLocation(kRepo);
    const std::string weights = "openai_whisper-base/AudioEncoder.mlmodelc/weights.bin";
    EXPECT_FALSE(fs::exists(folder / weights));
    // Whatever arrived is kept apart and finished by the next snapshot.
    ASSERT_TRUE(client().snapshot(kRepo, "main", {"*openai_whisper-base/*"}, nullptr));
    EXPECT_EQ(readFile(folder / weights), std::string(3000, 'w'));
    EXPECT_THAT(keptSizes(folder), ElementsAre());
}

TEST_F(ModelHubClientTest, OfflineUsesOnlyACompleteMirror) {
    const std::vector<std::string> patterns{"*openai_whisper-base/*"};
    // Never downloaded: offline fails without any request.
    auto never = offlineClient().snapshot(kRepo, "main", patterns, nullptr);
    ASSERT_FALSE(never);
    EXPECT_TRUE(HubClientError::is(never.error(), HubClientError::OfflineMirrorIncomplete))
        << never.error().message;
    EXPECT_TRUE(hub.hub().requests().empty());

    ASSERT_TRUE(client().snapshot(kRepo, "main", patterns, nullptr));
    hub.hub().clearRequests();
    hub.storage().clearRequests();
    auto offline = offlineClient().snapshot(kRepo, "main", patterns, nullptr);
    ASSERT_TRUE(offline) << offline.error().message;
    EXPECT_EQ(*offline, client().localRepoLocation(kRepo));
    EXPECT_TRUE(hub.hub().requests().empty());
    EXPECT_TRUE(hub.storage().requests().empty());
    EXPECT_THAT(*offlineClient().localFilenames(kRepo, "main", {"*TextDecoder*"}),
                ElementsAre("openai_whisper-base/TextDecoder.mlmodelc/model.json",
                            "openai_whisper-base.en/TextDecoder.mlmodelc/model.json"));

    // Files the listing has but the mirror lacks: incomplete. A truncated file: damaged, and said so.
    auto other = offlineClient().snapshot(kRepo, "main", {"*base.en/*"}, nullptr);
    ASSERT_FALSE(other);
    EXPECT_TRUE(HubClientError::is(other.error(), HubClientError::OfflineMirrorIncomplete));
    fs::resize_file(*offline / "openai_whisper-base/AudioEncoder.mlmodelc/weights.bin", 100);
    auto damaged = offlineClient().snapshot(kRepo, "main", patterns, nullptr);
    ASSERT_FALSE(damaged);
    EXPECT_TRUE(HubClientError::is(damaged.error(), HubClientError::MirrorDamaged))
        << damaged.error().message;
    // Online, the damaged file is simply fetched again.
    ASSERT_TRUE(client().snapshot(kRepo, "main", patterns, nullptr));
    EXPECT_TRUE(offlineClient().snapshot(kRepo, "main", patterns, nullptr));
}

TEST_F(ModelHubClientTest, AutomaticOfflineModeFollowsTheNetworkButNotForALocalHub) {
    ModelHubClient::Settings s = settings();
    s.networkAvailable = [] { return false; };
    EXPECT_FALSE(ModelHubClient(s).isOffline()); // the hub is on this machine
    s.endpoint = "https://hub.invalid";
    EXPECT_TRUE(ModelHubClient(s).isOffline());
    auto snapshot = ModelHubClient(s).snapshot(kRepo, "main", {"config.json"}, nullptr);
    ASSERT_FALSE(snapshot);
    EXPECT_TRUE(HubClientError::is(snapshot.error(), HubClientError::OfflineMirrorIncomplete));
    s.networkAvailable = [] { return true; };
    EXPECT_FALSE(ModelHubClient(s).isOffline());
}

TEST(HubApiWrapperTest, RepoReferencesAndMirrorLocation) {
    HubApiWrapper wrapper(fs::path("/data/Models"), std::nullopt, std::string("http://127.0.0.1:9"), false);
    EXPECT_EQ(wrapper.localRepoLocation(Repo{"openai/whisper-tiny", RepoType::models}),
              fs::path("/data/Models/models/openai/whisper-tiny"));
    EXPECT_EQ(wrapper.localRepoLocation(Repo{"org/set", RepoType::datasets}),
              fs::path("/data/Models/datasets/org/set"));

    for (const char* text : {"model", "Models", "MODELS", "dataset", "space", ""}) {
        EXPECT_EQ(repoTypeFromRawValue(text), std::nullopt) << text;
    }
    EXPECT_EQ(repoTypeFromRawValue("spaces"), RepoType::spaces);

    Repo repo{"openai/whisper-base", RepoType::datasets};
    Json json = repo.toJson();
    EXPECT_EQ(json, Json::parse(R"({"id": "openai/whisper-base", "type": "datasets"})"));
    EXPECT_EQ(Repo::fromJson(json).value(), repo);
    EXPECT_TRUE(Repo::fromJson(Json::parse(R"({"id": "a/b", "type": "models", "extra": 1})")));
    EXPECT_FALSE(Repo::fromJson(Json::parse(R"({"id": "a/b"})")));
    EXPECT_FALSE(Repo::fromJson(Json::parse(R"({"id": "a/b", "type": "model"})")));
    EXPECT_NE(std::hash<Repo>()(repo), std::hash<Repo>()(Repo{"openai/whisper-base", RepoType::models}));
}

} // namespace
} // namespace talvora::keldrin
