// Before an update replaces the application it is verified twice (by the application, then by the replace
// script on the copy it installs): its Ed25519 signature over the whole archive, then unpacking and the
// manifest's identity and version. Here for a 100 MB release archive of incompressible data, as compiled
// programs are once compressed. Goal: the signature and identity check well under 1 s.

#include "services/UpdateSignature.h"
#include "services/UpdateVerifier.h"
#include "support/UpdateFixtures.h"

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace talvora;

constexpr std::size_t kUpdateBytes = 100u << 20;

struct Release {
    std::filesystem::path folder;
    std::filesystem::path archive, signature;
    testing::TestSigningKey publisher;
    UpdateVerifier::Expectation expected;

    Release() {
        char name[] = "/tmp/talvora-update-bench-XXXXXX";
        folder = mkdtemp(name);
        archive = folder / "update.tar.gz";
        signature = folder / "update.tar.gz.sig";
        std::string payload(kUpdateBytes, '\0');
        std::uint32_t state = 2024;
        for (auto& byte : payload) byte = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
        std::string tar = testing::TarBuilder()
                              .folder("Talvora/")
                              .file("Talvora/Info.json", testing::manifestText("com.talvora.bench", "2.0.0"))
                              .file("Talvora/talvora", payload)
                              .bytes();
        payload.clear();
        gzFile out = gzopen(archive.c_str(), "wb1");
        gzwrite(out, tar.data(), static_cast<unsigned>(tar.size()));
        gzclose(out);
        publisher.sign(archive, signature);
        expected = {"com.talvora.bench", "2.0.0", UpdateSignature::trustedKeys({publisher.publicKey()})};
    }
    ~Release() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Release& release() {
    static Release instance;
    return instance;
}

void BM_VerifySignature100MB(benchmark::State& state) {
    auto& r = release();
    for (auto _ : state) {
        auto verified = UpdateSignature::verify(r.archive, r.signature, r.expected.publicKeys);
        if (!verified) state.SkipWithError(verified.error().message.c_str());
    }
    state.counters["archive_MB"] = static_cast<double>(std::filesystem::file_size(r.archive)) / (1 << 20);
}
BENCHMARK(BM_VerifySignature100MB)->Unit(benchmark::kMillisecond);

void BM_VerifyUnpackAndCheckIdentity100MB(benchmark::State& state) {
    auto& r = release();
    auto destination = r.folder / "payload";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(destination);
        std::filesystem::create_directory(destination);
        state.ResumeTiming();
        auto app = UpdateVerifier::verifyAndUnpack(r.archive, r.signature, destination, r.expected);
        if (!app) state.SkipWithError(app.error().message.c_str());
    }
}
BENCHMARK(BM_VerifyUnpackAndCheckIdentity100MB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
