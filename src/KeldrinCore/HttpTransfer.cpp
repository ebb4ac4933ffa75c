#include "KeldrinCore/HttpTransfer.h"

#include "KeldrinCore/HubClientError.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <memory>
#include <mutex>

namespace talvora::keldrin {

namespace {

void initializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin &&
           (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' || text[end - 1] == '\n'))
        --end;
    return std::string(text.substr(begin, end - begin));
}

struct UrlHandle {
    CURLU* handle = curl_url();
    ~UrlHandle() { curl_url_cleanup(handle); }
    std::optional<std::string> part(CURLUPart which, unsigned flags = 0) const {
        char* value = nullptr;
        if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
        std::string out(value);
        curl_free(value);
        return out;
    }
};

struct Exchange {
    const HttpRequest* request = nullptr;
    const HttpTransfer::BodySink* sink = nullptr;
    const HttpTransfer::ProgressCallback* progress = nullptr;
    const HttpTransfer::ResponseStart* onStart = nullptr;
    bool started = false;
    std::stop_token stop;
    CURL* curl = nullptr;
    HttpResponse response;
    std::optional<Error> sinkError;
    bool bodyTooLarge = false;
    bool sawStatusLine = false;
};

size_t onHeader(char* data, size_t size, size_t count, void* context) {
    auto* exchange = static_cast<Exchange*>(context);
    std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new answer (after an interim 1xx): forget the headers of the previous one.
        exchange->response.headers.clear();
        exchange->sawStatusLine = true;
        return size * count;
    }
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        exchange->response.headers[lowercased(std::string(line.substr(0, colon)))] =
            trimmed(line.substr(colon + 1));
    }
    return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* context) {
    auto* exchange = static_cast<Exchange*>(context);
    size_t bytes = size * count;
    long status = 0;
    curl_easy_getinfo(exchange->curl, CURLINFO_RESPONSE_CODE, &status);
    bool success = status >= 200 && status < 300;
    if (success && !exchange->started && exchange->onStart && *exchange->onStart) {
        exchange->started = true;
        exchange->response.status = status;
        auto accepted = (*exchange->onStart)(exchange->response);
        if (!accepted) {
            exchange->sinkError = accepted.error();
            return 0;
        }
    }
    if (success && exchange->sink && *exchange->sink) {
        auto written = (*exchange->sink)(std::string_view(data, bytes));
        if (!written) {
            exchange->sinkError = written.error();
            return 0; // stops the transfer with a write error
        }
        return bytes;
    }
    // Error answers are kept short: only their first bytes can matter to anyone.
    size_t limit = success ? exchange->request->maxBodyBytes
                           : std::min<size_t>(exchange->request->maxBodyBytes, 64 * 1024);
    if (exchange->response.body.size() + bytes > limit) {
        if (!success) return bytes; // drop the rest of an error page
        exchange->bodyTooLarge = true;
        return 0;
    }
    exchange->response.body.append(data, bytes);
    return bytes;
}

int onProgress(void* context, curl_off_t expected, curl_off_t received, curl_off_t, curl_off_t) {
    auto* exchange = static_cast<Exchange*>(context);
    if (exchange->stop.stop_requested()) return 1;
    if (exchange->progress && *exchange->progress) (*exchange->progress)(received, expected);
    return 0;
}

// Adds the certificates of a PEM file to the trust store of the TLS context curl is about to use (after
// it loaded the system's authorities).
CURLcode addTrustedCertificates(CURL*, void* sslContext, void* file) {
    auto* context = static_cast<SSL_CTX*>(sslContext);
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    FILE* pem = std::fopen(static_cast<const std::string*>(file)->c_str(), "r");
    if (!store || !pem) {
        if (pem) std::fclose(pem);
        return CURLE_SSL_CACERT_BADFILE;
    }
    int added = 0;
    while (X509* certificate = PEM_read_X509(pem, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, certificate) == 1) ++added;
        X509_free(certificate);
    }
    std::fclose(pem);
    ERR_clear_error();
    return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

} // namespace

bool HttpUrl::isLoopback() const {
    if (host == "localhost" || host == "::1") return true;
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) == 1) {
        return (ntohl(address.s_addr) >> 24) == 127;
    }
    return false;
}

std::optional<HttpUrl> HttpUrl::parse(const std::string& url) {
    initializeCurlOnce();
    UrlHandle handle;
    if (!handle.handle) return std::nullopt;
    if (curl_url_set(handle.handle, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto scheme = handle.part(CURLUPART_SCHEME);
    auto host = handle.part(CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return std::nullopt;
    HttpUrl parsed;
    parsed.scheme = lowercased(*scheme);
    if (parsed.scheme != "http" && parsed.scheme != "https") return std::nullopt;
    parsed.host = lowercased(*host);
    if (parsed.host.size() > 2 && parsed.host.front() == '[' && parsed.host.back() == ']') {
        parsed.host = parsed.host.substr(1, parsed.host.size() - 2);
    }
    auto port = handle.part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    try {
        parsed.port = port ? std::stoi(*port) : 0;
    } catch (...) {
        return std::nullopt;
    }
    parsed.hasUserInfo = handle.part(CURLUPART_USER).has_value();
    return parsed;
}

std::optional<std::string> HttpResponse::header(const std::string& lowerCaseName) const {
    auto it = headers.find(lowerCaseName);
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

Result<HttpResponse, Error> HttpTransfer::perform(const HttpRequest& request, const BodySink& sink,
                                                  const ProgressCallback& progress, std::stop_token stop,
                                                  const ResponseStart& onStart) {
    initializeCurlOnce();
    auto url = HttpUrl::parse(request.url);
    if (!url)
        return fail(HubClientError::invalidRequest("not an http or https address: " + redacted(request.url)));
    if (stop.stop_requested()) return fail(Error::cancelled());

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return fail(HubClientError::networkError("the HTTP library could not start a transfer"));
    struct curl_slist* rawHeaders = nullptr;
    for (const auto& [name, value] : request.headers) {
        std::string line = name + ": " + value;
        rawHeaders = curl_slist_append(rawHeaders, line.c_str());
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(rawHeaders, &curl_slist_free_all);

    Exchange exchange;
    exchange.request = &request;
    exchange.sink = &sink;
    exchange.progress = &progress;
    exchange.onStart = &onStart;
    exchange.stop = stop;
    exchange.curl = curl.get();
    char errorText[CURL_ERROR_SIZE] = {0};

    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.extraTrustedCertificateFile.empty()) {
        if (curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &addTrustedCertificates) != CURLE_OK)
            return fail(HubClientError::networkError("the HTTP library cannot take an extra certificate"));
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &request.extraTrustedCertificateFile);
    }
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Talvora-ModelHub/1");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, request.connectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, request.timeoutSeconds);
    if (request.stallTimeoutSeconds > 0) {
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, request.stallTimeoutSeconds);
    }
    // Requests to this machine never go through a proxy.
    if (url->isLoopback()) curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    if (request.head) curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);

    CURLcode code = curl_easy_perform(handle);
    if (exchange.sinkError) return fail(*exchange.sinkError);
    if (code == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) return fail(Error::cancelled());
    if (exchange.bodyTooLarge) {
        return fail(HubClientError::responseError("the answer is larger than " +
                                                  std::to_string(request.maxBodyBytes) + " bytes"));
    }
    if (code != CURLE_OK) {
        std::string description = errorText[0] ? std::string(errorText) : curl_easy_strerror(code);
        return fail(HubClientError::networkError(description));
    }
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &exchange.response.status);
    if (exchange.response.status == 0) {
        return fail(HubClientError::networkError("the server gave no HTTP answer"));
    }
    long status = exchange.response.status;
    if (status >= 200 && status < 300 && !exchange.started && onStart) {
        exchange.started = true;
        if (auto accepted = onStart(exchange.response); !accepted) return fail(accepted.error());
    }
    return std::move(exchange.response);
}

std::optional<std::string> HttpTransfer::resolveLocation(const std::string& base,
                                                         const std::string& location) {
    initializeCurlOnce();
    UrlHandle handle;
    if (!handle.handle) return std::nullopt;
    if (curl_url_set(handle.handle, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
    if (curl_url_set(handle.handle, CURLUPART_URL, location.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK) {
        return std::nullopt;
    }
    auto resolved = handle.part(CURLUPART_URL);
    if (!resolved || !HttpUrl::parse(*resolved)) return std::nullopt;
    return resolved;
}

std::string HttpTransfer::escapeSegment(std::string_view segment) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (char c : segment) {
        auto byte = static_cast<unsigned char>(c);
        bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

std::string HttpTransfer::redacted(const std::string& url) {
    size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) return url;
    size_t authorityBegin = schemeEnd + 3;
    size_t authorityEnd = url.find_first_of("/?#", authorityBegin);
    if (authorityEnd == std::string::npos) authorityEnd = url.size();
    size_t at = url.rfind('@', authorityEnd);
    if (at == std::string::npos || at < authorityBegin) return url;
    return url.substr(0, authorityBegin) + url.substr(at + 1);
}

} // namespace talvora::keldrin
