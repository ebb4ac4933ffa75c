#include "KeldrinCore/TransferFailure.h"

#include "KeldrinCore/HubClientError.h"

namespace talvora::keldrin {

std::string TransferFailure::unreachable(std::string_view server) {
    return std::string(server) + " could not be reached.";
}

std::string TransferFailure::unusableAnswer(std::string_view server) {
    return std::string(server) + "\u2019s answer could not be used.";
}

Error TransferFailure::inUserWords(const Error& error, std::string_view server) {
    if (HubClientError::is(error, HubClientError::NetworkError))
        return Error(error.domain, error.code, unreachable(server));
    if (HubClientError::is(error, HubClientError::ResponseError))
        return Error(error.domain, error.code, unusableAnswer(server));
    return error;
}

std::string TransferFailure::cause(const Error& error) {
    std::string text = error.message;
    // The HTTP client's sentence names the model hub, whose client it also is.
    for (std::string_view prefix :
         {"The model hub could not be reached: ", "The model hub's answer could not be used: "})
        if (text.starts_with(prefix)) return text.substr(prefix.size());
    return text;
}

} // namespace talvora::keldrin
