// A downloaded update: its archive, detached signature and manifest. The first byte of the input picks
// what the rest is:
//   0  archive entries, one a line: "<type> <name>" or "<type> <name> <link target>", where the type is a
//      tar entry type ('0' file, '5' folder, '2' symbolic link, '1' hard link, ...), packed and gzipped;
//   1  the .tar.gz file itself;
//   2  a signature (64 bytes) then a public key text, checked over a fixed archive;
//   3  the Info.json of an application folder, checked as the manifest of a release.
// Properties: no crash, bounded time; nothing is ever written outside the unpacking folder (every path
// below the scratch folder lies inside it, and no link there points out of it); no signature the fuzzer
// writes verifies; a manifest accepted names exactly the identifier and version asked for.

#include "fuzz/FuzzSupport.h"

#include "services/AppManifest.h"
#include "services/UpdateArchive.h"
#include "services/UpdateSignature.h"
#include "services/UpdateVerifier.h"
#include "support/UpdateFixtures.h"

#include <filesystem>

using namespace talvora;
namespace fs = std::filesystem;

namespace {

constexpr const char* kIdentifier = "com.talvora.Talvora";
constexpr const char* kVersion = "1.4.0";

// A relative path that climbs out of its base (its first part is ".."; "..x" is a name like any other).
bool climbsOut(const fs::path& relative) { return relative.empty() || *relative.begin() == ".."; }

// Every path below `scratch` lies inside `allowed`, and no link inside resolves outside it.
void checkNothingOutside(const fs::path& scratch, const fs::path& allowed) {
    std::error_code ec;
    const fs::path inside = fs::weakly_canonical(allowed, ec);
    for (fs::recursive_directory_iterator it(scratch, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
        const auto relative = it->path().lexically_relative(scratch).generic_string();
        if (relative == "update.tar.gz" || relative == "update.sig") continue;
        fuzz::check(it->path() == allowed || !climbsOut(it->path().lexically_relative(allowed)),
                    "the archive wrote outside its folder: " + relative);
        if (it->is_symlink()) {
            std::error_code linkError;
            const fs::path resolved = fs::weakly_canonical(it->path(), linkError);
            if (!linkError)
                fuzz::check(!climbsOut(resolved.lexically_relative(inside)),
                            "a link in the unpacked update points outside it: " + relative);
        }
    }
}

std::string entriesArchive(std::string_view lines) {
    testing::TarBuilder tar;
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string_view::npos) end = lines.size();
        const std::string_view line = lines.substr(start, end - start);
        start = end + 1;
        if (line.size() < 3 || line[1] != ' ') continue;
        const std::string_view rest = line.substr(2);
        const size_t space = rest.find(' ');
        const std::string name(rest.substr(0, space));
        const std::string target = space == std::string_view::npos ? "" : std::string(rest.substr(space + 1));
        tar.entry(name, line[0], line[0] == '0' ? "content of " + name : "", target);
    }
    return tar.bytes();
}

void unpack(const fs::path& scratch, const fs::path& archive) {
    const fs::path destination = scratch / "unpacked";
    fs::create_directories(destination);
    auto unpacked = UpdateArchive::unpack(archive, destination);
    if (unpacked && unpacked->appFolder) {
        fuzz::check(unpacked->appFolder->parent_path() == destination,
                    "the application folder is not at the top");
        (void)UpdateVerifier::checkManifest(*unpacked->appFolder, kIdentifier, kVersion);
    }
    checkNothingOutside(scratch, destination);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    if (size == 0) return 0;
    fuzz::Deadline deadline(size);
    const std::string rest = fuzz::bytesOf(data + 1, size - 1);
    const fs::path scratch = fuzz::freshFolder();
    const fs::path archive = scratch / "update.tar.gz";
    switch (data[0] % 4) {
    case 0:
        testing::writeGzip(archive, entriesArchive(rest));
        unpack(scratch, archive);
        break;
    case 1:
        fuzz::writeFile(archive, rest);
        unpack(scratch, archive);
        break;
    case 2: {
        fuzz::writeFile(archive, "a release archive");
        const fs::path signature = scratch / "update.sig";
        fuzz::writeFile(signature,
                        rest.substr(0, std::min<size_t>(rest.size(), UpdateSignature::kSignatureBytes)));
        const std::string key = rest.size() > UpdateSignature::kSignatureBytes
                                    ? rest.substr(UpdateSignature::kSignatureBytes)
                                    : std::string();
        fuzz::check(!UpdateSignature::verify(archive, signature, {key}).ok(),
                    "a signature the fuzzer wrote verifies");
        fuzz::check(!UpdateSignature::verify(archive, signature, UpdateSignature::trustedKeys({key})).ok(),
                    "a signature the fuzzer wrote verifies with the trusted keys");
        break;
    }
    default: {
        const fs::path app = scratch / "Talvora";
        fuzz::writeFile(app / AppManifest::kFileName, rest);
        if (UpdateVerifier::checkManifest(app, kIdentifier, kVersion)) {
            auto manifest = AppManifest::read(app);
            fuzz::check(manifest.ok() && manifest->bundleIdentifier == kIdentifier &&
                            manifest->shortVersion == kVersion,
                        "a manifest was accepted that names another application or version");
        }
        break;
    }
    }
    return 0;
}
