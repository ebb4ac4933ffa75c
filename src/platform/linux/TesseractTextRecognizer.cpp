#include "platform/linux/TesseractTextRecognizer.h"

#include "foundation/Text.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <cstdlib>

namespace talvora {

namespace {

constexpr const char* kLanguage = "eng";
// Screen text is small; Tesseract reads letters best at about 20 pixels of x-height, so small
// screenshots are enlarged before recognition.
constexpr int kEnlargeBelowHeight = 1600;
constexpr int kScreenResolution = 96;

bool cancelRequested(void* stopToken, int) {
    return static_cast<std::stop_token*>(stopToken)->stop_requested();
}

// Luminance, optionally enlarged by a whole factor.
std::vector<std::uint8_t> grayscale(const CapturedImage& image, int factor) {
    const int width = image.width * factor;
    const int height = image.height * factor;
    std::vector<std::uint8_t> gray(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = image.rgba.data() + static_cast<size_t>(y / factor) * image.width * 4;
        std::uint8_t* out = gray.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = row + static_cast<size_t>(x / factor) * 4;
            out[x] = static_cast<std::uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000);
        }
    }
    return gray;
}

} // namespace

TesseractTextRecognizer::TesseractTextRecognizer(std::vector<std::filesystem::path> dataFolders)
    : dataFolders_(std::move(dataFolders)) {}

TesseractTextRecognizer::~TesseractTextRecognizer() {
    std::lock_guard lock(mutex_);
    if (api_) api_->End();
}

std::vector<std::filesystem::path> TesseractTextRecognizer::defaultDataFolders() {
    std::vector<std::filesystem::path> folders;
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) folders.emplace_back(prefix);
    for (const char* folder :
         {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
          "/usr/share/tessdata", "/usr/local/share/tessdata"})
        folders.emplace_back(folder);
    return folders;
}

bool TesseractTextRecognizer::load() {
    if (loaded_) return !unavailable_;
    loaded_ = true;
    std::optional<std::filesystem::path> folder;
    for (const auto& candidate : dataFolders_) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate / (std::string(kLanguage) + ".traineddata"), ec)) {
            folder = candidate;
            break;
        }
    }
    if (!folder) {
        unavailable_ = "Tesseract's English data (eng.traineddata) is not installed.";
        return false;
    }
    api_ = std::make_unique<tesseract::TessBaseAPI>();
    if (api_->Init(folder->c_str(), kLanguage, tesseract::OEM_LSTM_ONLY) != 0) {
        api_.reset();
        unavailable_ = "Tesseract could not load its English data from " + folder->string() + ".";
        return false;
    }
    api_->SetPageSegMode(tesseract::PSM_AUTO);
    // No debug output on the console.
    api_->SetVariable("debug_file", "/dev/null");
    return true;
}

std::optional<std::string> TesseractTextRecognizer::unavailableReason() {
    std::lock_guard lock(mutex_);
    load();
    return unavailable_;
}

std::optional<std::vector<std::string>> TesseractTextRecognizer::recognize(const CapturedImage& image,
                                                                           std::stop_token stop) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    if (!load() || stop.stop_requested()) return std::nullopt;
    const int factor = image.height < kEnlargeBelowHeight / 2 ? 2 : 1;
    const auto gray = grayscale(image, factor);
    api_->SetImage(gray.data(), image.width * factor, image.height * factor, 1, image.width * factor);
    api_->SetSourceResolution(kScreenResolution * factor);
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &cancelRequested;
    monitor.cancel_this = &stop;
    const int status = api_->Recognize(&monitor);
    if (status != 0 || stop.stop_requested()) {
        api_->Clear();
        return std::nullopt;
    }
    std::vector<std::string> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    if (it) {
        do {
            std::unique_ptr<char[]> line(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!line) continue;
            std::string text(text::trimmed(line.get()));
            if (!text.empty()) lines.push_back(std::move(text));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api_->Clear();
    return lines;
}

} // namespace talvora
