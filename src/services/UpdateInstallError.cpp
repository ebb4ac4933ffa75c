#include "services/UpdateInstallError.h"

namespace talvora {

Error UpdateInstallError::make(Code code, const std::string& detail) {
    std::string text;
    switch (code) {
    case unpackFailed: text = "Could not unpack the update: " + detail; break;
    case archiveUnreadable: text = "The downloaded update is damaged"; break;
    case archiveEscapes: text = "The update archive holds an entry outside its folder"; break;
    case sizeMismatch: text = "Downloaded update size did not match the release asset"; break;
    case unexpectedIdentity: text = "The downloaded app has an unexpected identity or version"; break;
    case signatureInvalid: text = "The downloaded app failed signature verification"; break;
    case unexpectedPublisher: text = "The downloaded app was not signed by the expected publisher"; break;
    case publisherUnverifiable: text = "Could not verify the app publisher"; break;
    }
    return Error(kDomain, code, std::move(text));
}

} // namespace talvora
