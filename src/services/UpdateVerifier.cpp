#include "services/UpdateVerifier.h"

#include "services/AppManifest.h"
#include "services/UpdateArchive.h"
#include "services/UpdateInstallError.h"
#include "services/UpdateSignature.h"

#include <cerrno>
#include <cstring>
#include <ostream>

namespace talvora {

Error UpdateVerifier::noAppFolder() { return Error(UpdateInstallError::kDomain, 0, kNoAppFolderMessage); }

Result<void, Error> UpdateVerifier::checkManifest(const std::filesystem::path& appFolder,
                                                  const std::string& identifier, const std::string& version) {
    auto manifest = AppManifest::read(appFolder);
    if (!manifest || manifest->bundleIdentifier != identifier || manifest->shortVersion != version)
        return fail(UpdateInstallError::make(UpdateInstallError::unexpectedIdentity));
    return {};
}

Result<std::filesystem::path, Error> UpdateVerifier::verifyAndUnpack(const std::filesystem::path& archive,
                                                                     const std::filesystem::path& signature,
                                                                     const std::filesystem::path& destination,
                                                                     const Expectation& expected) {
    // The signature first: nothing an unknown sender wrote is ever unpacked.
    if (auto signed_ = UpdateSignature::verify(archive, signature, expected.publicKeys); !signed_) {
        // A download damaged on its way fails the signature as well: say which of the two it was.
        if (signed_.error().is(UpdateInstallError::kDomain, UpdateInstallError::unexpectedPublisher) &&
            UpdateArchive::isDamaged(archive))
            return fail(UpdateInstallError::make(UpdateInstallError::archiveUnreadable));
        return fail(signed_.error());
    }
    auto unpacked = UpdateArchive::unpack(archive, destination);
    if (!unpacked) return fail(unpacked.error());
    if (!unpacked->appFolder) return fail(noAppFolder());
    if (auto checked = checkManifest(*unpacked->appFolder, expected.identifier, expected.version); !checked)
        return fail(checked.error());
    return *unpacked->appFolder;
}

int UpdateVerifier::runCommand(const std::vector<std::string>& args, const std::string& identifier,
                               const std::vector<std::string>& publicKeys, std::ostream& err) {
    if (args.size() == 5 && args[0] == kVerifyOption) {
        const std::filesystem::path folder = args[4];
        const auto unpackInto = folder / "unpacked";
        std::error_code ec;
        if (!std::filesystem::create_directory(unpackInto, ec) || ec) {
            err << "cannot create " << unpackInto.string() << ": " << (ec ? ec.message() : "it exists")
                << "\n";
            return 1;
        }
        auto app = verifyAndUnpack(args[1], args[2], unpackInto, {identifier, args[3], publicKeys});
        if (!app) {
            err << "update rejected: " << app.error().message << "\n";
            return 1;
        }
        if (std::rename(app->c_str(), (folder / "app").c_str()) != 0) {
            err << "cannot move the verified copy into place: " << std::strerror(errno) << "\n";
            return 1;
        }
        return 0;
    }
    if (args.size() == 3 && args[0] == kCheckOption) {
        if (auto checked = checkManifest(args[1], identifier, args[2]); !checked) {
            err << "app check failed: " << checked.error().message << "\n";
            return 1;
        }
        return 0;
    }
    err << "usage: " << kVerifyOption << " ARCHIVE SIGNATURE VERSION FOLDER | " << kCheckOption
        << " APP_FOLDER VERSION\n";
    return 2;
}

} // namespace talvora
