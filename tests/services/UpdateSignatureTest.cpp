#include "services/UpdateSignature.h"
#include "services/AppManifest.h"
#include "services/UpdateVerifier.h"
#include "support/TestSupport.h"
#include "support/UpdateFixtures.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

using testing::TarBuilder;
using testing::TempDir;
using testing::TestSigningKey;

struct UpdateSignatureTest : ::testing::Test {
    TempDir temp;
    TestSigningKey publisher;
    std::filesystem::path archive = temp / "update.tar.gz";
    std::filesystem::path signature = temp / "update.tar.gz.sig";

    UpdateSignatureTest() {
        testing::writeFile(archive, std::string(200000, 'u'));
        publisher.sign(archive, signature);
    }
    std::vector<std::string> keys() const { return UpdateSignature::trustedKeys({publisher.publicKey()}); }
};

TEST_F(UpdateSignatureTest, TheBuiltInKeyComesFirstAndExtraKeysAreAddedOnce) {
    auto list = UpdateSignature::trustedKeys({"A", UpdateSignature::kBuiltInPublicKey, "A", "B"});
    EXPECT_EQ(list, (std::vector<std::string>{UpdateSignature::kBuiltInPublicKey, "A", "B"}));
    // The built-in key is a usable Ed25519 key: a wrong signature is a publisher mismatch, not code 8.
    auto result = UpdateSignature::verify(archive, signature, {UpdateSignature::kBuiltInPublicKey});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, 7);
}

TEST_F(UpdateSignatureTest, AcceptsOnlyASignatureATrustedKeyMade) {
    EXPECT_TRUE(UpdateSignature::verify(archive, signature, keys()));

    TestSigningKey stranger;
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::vector<std::string> keys;
        int code;
    };
    const std::string good = testing::readFile(signature);
    const std::string content = testing::readFile(archive);
    std::vector<Case> cases = {
        {"one byte of the archive changed",
         [&] { testing::writeFile(archive, std::string(content).replace(1000, 1, "v")); }, keys(), 7},
        {"archive one byte longer", [&] { testing::writeFile(archive, content + "u"); }, keys(), 7},
        {"signed by another key", [&] { stranger.sign(archive, signature); }, keys(), 7},
        {"signature one byte short", [&] { testing::writeFile(signature, good.substr(0, 63)); }, keys(), 6},
        {"signature one byte long", [&] { testing::writeFile(signature, good + "x"); }, keys(), 6},
        {"signature file empty", [&] { testing::writeFile(signature, ""); }, keys(), 6},
        {"no usable key", [] {}, {"not base64!", "c2hvcnQ="}, 8},
        {"no key at all", [] {}, {}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::writeFile(archive, content);
        testing::writeFile(signature, good);
        c.spoil();
        auto result = UpdateSignature::verify(archive, signature, c.keys);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().domain, "UpdateManager");
        EXPECT_EQ(result.error().code, c.code);
    }
    std::filesystem::remove(signature);
    auto missing = UpdateSignature::verify(archive, signature, keys());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().domain, "UpdateManager");
}

TEST_F(UpdateSignatureTest, AnEmptyArchiveCanBeVerified) {
    testing::writeFile(archive, "");
    publisher.sign(archive, signature);
    EXPECT_TRUE(UpdateSignature::verify(archive, signature, keys()));
}

struct UpdateVerifierTest : UpdateSignatureTest {
    std::filesystem::path destination = temp / "payload";
    UpdateVerifier::Expectation expected{"com.talvora.test", "2.0.0", {}};

    UpdateVerifierTest() {
        std::filesystem::create_directory(destination);
        expected.publicKeys = keys();
    }
    void pack(const TarBuilder& builder) {
        builder.writeGzip(archive);
        publisher.sign(archive, signature);
    }
};

TEST_F(UpdateVerifierTest, ChecksSignatureThenIdentityAndVersion) {
    pack(TarBuilder()
             .folder("Talvora/")
             .file("Talvora/Info.json", testing::manifestText("com.talvora.test", "2.0.0")));
    auto app = UpdateVerifier::verifyAndUnpack(archive, signature, destination, expected);
    ASSERT_TRUE(app) << app.error().message;
    EXPECT_EQ(*app, destination / "Talvora");

    struct Case {
        const char* what;
        std::string manifest;
    };
    std::vector<Case> cases = {
        {"another application", testing::manifestText("com.other.app", "2.0.0")},
        {"another version", testing::manifestText("com.talvora.test", "2.0.1")},
        {"the version with its v", testing::manifestText("com.talvora.test", "v2.0.0")},
        {"no manifest values", "{}"},
        {"not JSON", "CFBundleIdentifier=com.talvora.test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(destination);
        std::filesystem::create_directory(destination);
        pack(TarBuilder().folder("Talvora/").file("Talvora/Info.json", c.manifest));
        auto result = UpdateVerifier::verifyAndUnpack(archive, signature, destination, expected);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, 5);
        EXPECT_EQ(result.error().message, "The downloaded app has an unexpected identity or version");
    }
}

TEST_F(UpdateVerifierTest, NothingIsUnpackedFromAnArchiveNoTrustedKeySigned) {
    TarBuilder()
        .folder("Talvora/")
        .file("Talvora/Info.json", testing::manifestText("com.talvora.test", "2.0.0"))
        .writeGzip(archive);
    TestSigningKey().sign(archive, signature);
    auto result = UpdateVerifier::verifyAndUnpack(archive, signature, destination, expected);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, 7);
    EXPECT_TRUE(std::filesystem::is_empty(destination));
}

TEST_F(UpdateVerifierTest, AnArchiveWithoutAFolderHasItsOwnSentence) {
    pack(TarBuilder().file("Info.json", testing::manifestText("com.talvora.test", "2.0.0")));
    auto result = UpdateVerifier::verifyAndUnpack(archive, signature, destination, expected);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "No application folder found in the update archive.");
}

TEST(AppManifestTest, TheApplicationFolderIsTheNearestOneWithAManifest) {
    TempDir temp;
    auto app = temp / "Talvora";
    std::filesystem::create_directories(app / "bin");
    testing::writeFile(app / "bin" / "talvora", "");
    EXPECT_EQ(AppManifest::folderOf(app / "bin" / "talvora"), std::nullopt); // a build folder
    testing::writeFile(app / "Info.json", testing::manifestText("com.talvora.test", "1.0.0"));
    EXPECT_EQ(AppManifest::folderOf(app / "bin" / "talvora"), app);
    EXPECT_EQ(AppManifest::folderOf(app / "talvora"), app);

    auto manifest = AppManifest::read(app);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->bundleIdentifier, "com.talvora.test");
    EXPECT_EQ(manifest->shortVersion, "1.0.0");
    BundleInfo info;
    info.bundleIdentifier = "com.talvora.Talvora";
    info.shortVersion = "2.1.0";
    info.buildTag = "v2.1.0";
    testing::writeFile(app / "Info.json", AppManifest::encode(info));
    manifest = AppManifest::read(app);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->bundleIdentifier, info.bundleIdentifier);
    EXPECT_EQ(manifest->shortVersion, info.shortVersion);
    EXPECT_EQ(manifest->buildTag, info.buildTag);
    EXPECT_EQ(manifest->bundleName, std::nullopt);
}

} // namespace
} // namespace talvora
