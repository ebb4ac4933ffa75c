#pragma once

#include "platform/OnDeviceSpeech.h"
#include "platform/linux/PocketSphinxDecoderPool.h"
#include "platform/linux/PocketSphinxModel.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace talvora {

class SerialQueue;

// On-device speech recognition with PocketSphinx. Each complete model folder under the model directory
// is one locale, supported and installed at once (nothing can be downloaded): asset installation has
// nothing to do for those and refuses the others. Reserving a locale loads its model in the background,
// so the first analyser of that locale finds it ready (or waits for that load, not a second one).
// Locale queries and file reading run on the service's own queue; decoding runs on each analyser's
// queue.
class PocketSphinxSpeech final : public OnDeviceSpeech {
public:
    // The folder the system's PocketSphinx models were installed in.
    static std::filesystem::path defaultModelDirectory();

    explicit PocketSphinxSpeech(std::filesystem::path modelDirectory = defaultModelDirectory(),
                                std::string queueLabel = "talvora.pocketsphinx");
    ~PocketSphinxSpeech() override;

    bool isTranscriberAvailable() override;
    void supportedLocales(LocalesCompletion completion) override;
    void installedLocales(LocalesCompletion completion) override;
    Result<std::shared_ptr<SpeechAssetInstallation>, Error>
    assetInstallationRequest(const SpeechTranscriberOptions& transcriber) override;
    std::vector<std::string> reservedLocales() override;
    void releaseLocale(const std::string& locale) override;
    Result<void, Error> reserveLocale(const std::string& locale) override;
    Result<std::shared_ptr<SpeechAnalyzer>, Error>
    makeAnalyzer(const SpeechTranscriberOptions& transcriber) override;
    void
    openAudioFile(const std::filesystem::path& path,
                  std::function<void(Result<std::shared_ptr<SpeechAudioFile>, Error>)> completion) override;

    // The process is quitting: its speech models are left to its end rather than freed (see the pool).
    void keepModelsUntilExit() { pool_->keepUntilExit(); }

    const std::filesystem::path& modelDirectory() const { return modelDirectory_; }
    // The decoders kept ready (for tests).
    const PocketSphinxDecoderPool& decoderPool() const { return *pool_; }

private:
    std::vector<PocketSphinxModel> rescan();
    std::optional<PocketSphinxModel> model(const std::string& locale);
    static Error unsupported(const std::string& locale);

    const std::filesystem::path modelDirectory_;
    const std::string queueLabel_;
    std::shared_ptr<SerialQueue> queue_;
    // Loads reserved models, apart from the locale queries (made when first needed).
    std::shared_ptr<SerialQueue> preloadQueue_;
    std::shared_ptr<PocketSphinxDecoderPool> pool_;
    std::shared_ptr<std::atomic<bool>> contextNoticeLogged_;
    std::mutex mutex_;
    std::vector<PocketSphinxModel> models_;
    std::vector<std::string> reserved_;
};

} // namespace talvora
