// The account service's answers and the synced settings they carry. The input is the body of the state
// answer (and, with a status taken from its first byte, of an error answer); when it is a synced-settings
// payload it is also applied to fresh user defaults as a pull does. Properties: a decoded payload encodes
// to a text that decodes to the same values, and a value written to the defaults reads back as the same
// synced value.

#include "fuzz/FuzzSupport.h"

#include "foundation/JsonReader.h"
#include "foundation/SettingsStore.h"
#include "services/Activation/ActivationClient.h"
#include "services/Activation/SyncedSettings.h"
#include "services/Activation/SyncedValue.h"

using namespace talvora;

namespace {

// What an answer of the service may take once read.
constexpr std::size_t kAnswerMemory = 64 * fuzz::kMiB;

void checkPayload(std::string_view payload) {
    auto decoded = SyncedSettings::decode(payload);
    if (!decoded) return;
    if (auto encoded = SyncedSettings::encode(*decoded)) {
        auto again = SyncedSettings::decode(*encoded);
        fuzz::check(again.ok(), "an encoded payload does not decode: " + (again ? "" : again.error()));
        fuzz::check(*again == *decoded, "a payload changed on its way through encode and decode");
        fuzz::check(SyncedSettings::encode(*again) == encoded, "the payload encoding is not stable");
    }
    // Applied as a pull applies it: only values their owner accepts are written.
    SettingsStore defaults;
    for (const auto& [key, value] : *decoded) {
        if (!SyncedSettings::isSyncedKey(key) || !SyncedSettings::accepts(key, value)) continue;
        value.write(defaults, key);
    }
    const auto snapshot = SyncedSettings::snapshot(defaults);
    for (const auto& [key, value] : snapshot) {
        auto it = decoded->find(key);
        fuzz::check(it != decoded->end(), "a setting appeared that the payload did not hold: " + key);
        fuzz::check(it->second == value, "the setting \"" + key + "\" reads back as another value");
    }
}

} // namespace

// The answer within its limit, read by the client and here, and the payload within its own; the input
// held here, by the replay and as the answer's body.
extern "C" std::size_t TalvoraFuzzMemoryAllowance(std::size_t size) {
    return fuzz::kMemoryAllowanceBase + 2 * kAnswerMemory + 16 * fuzz::kMiB + 4 * size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    fuzz::Deadline deadline(size);
    const std::string input = fuzz::bytesOf(data, size);

    // The state request, answered with the input.
    long status = 200;
    ActivationClient client(
        "https://account.invalid",
        [&](const keldrin::HttpRequest&, std::stop_token) -> Result<keldrin::HttpResponse, Error> {
            keldrin::HttpResponse response;
            response.status = status;
            response.body = input;
            return response;
        });
    auto state = client.fetchState("token");
    if (state) {
        if (state->settings) checkPayload(state->settings->payload);
    } else {
        (void)ActivationClient::describe(state.error());
    }
    // The same body as an error answer (the status chosen by the first byte).
    status = size > 0 ? 400 + data[0] % 200 : 500;
    auto refused = client.fetchState("token");
    fuzz::check(!refused.ok() || status < 300, "an answer outside 2xx was taken as the state");
    if (!refused) (void)ActivationClient::describe(refused.error());
    (void)ActivationClient::apiError(status, input);

    checkPayload(input);
    if (auto document = json::parse(input, {.maxMemory = kAnswerMemory})) {
        if (auto value = SyncedValue::fromJson(*document)) {
            if (auto encoded = value->toJson()) {
                auto back = SyncedValue::fromJson(Json::parse(encoded->dump()));
                fuzz::check(back.ok() && *back == *value, "a synced value does not read back as written");
            }
        }
    }
    return 0;
}
