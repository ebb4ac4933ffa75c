#pragma once

#include "platform/TextRecognizer.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace talvora {

// Text recognition with Tesseract's LSTM engine and its English data. Loads the data on first use (a
// moment); recognitions run one at a time. Unavailable when the English data is not installed.
class TesseractTextRecognizer : public TextRecognizer {
public:
    // `dataFolders`: where to look for "eng.traineddata", first match wins.
    explicit TesseractTextRecognizer(std::vector<std::filesystem::path> dataFolders = defaultDataFolders());
    ~TesseractTextRecognizer() override;

    std::optional<std::string> unavailableReason() override;
    std::optional<std::vector<std::string>> recognize(const CapturedImage& image,
                                                      std::stop_token stop) override;

    // $TESSDATA_PREFIX, then the folders Debian's packages install to.
    static std::vector<std::filesystem::path> defaultDataFolders();

private:
    bool load(); // under mutex_

    std::vector<std::filesystem::path> dataFolders_;
    std::mutex mutex_;
    std::unique_ptr<tesseract::TessBaseAPI> api_;
    std::optional<std::string> unavailable_;
    bool loaded_ = false;
};

} // namespace talvora
