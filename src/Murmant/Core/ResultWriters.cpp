#include "Murmant/Core/ResultWriters.h"

#include "foundation/Files.h"
#include "foundation/Json.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace talvora::murmant {

namespace fs = std::filesystem;

namespace {

Error writeError(int code, const std::string& message) {
    return Error(ResultWriting::kErrorDomain, code, message);
}

Result<fs::path, Error> destination(const std::string& outputDir, const std::string& file,
                                    const char* extension) {
    if (file.empty() || file == "." || file == ".." || file.find('/') != std::string::npos ||
        file.find('\0') != std::string::npos)
        return fail(writeError(EINVAL, "\"" + file + "\" is not a valid file name."));
    return fs::absolute(fs::path(outputDir) / (file + extension)).lexically_normal();
}

// The file URL of an absolute path, percent-encoding what a URL may not hold as it is.
std::string fileURL(const fs::path& path) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c)) {
            url.push_back(static_cast<char>(c));
        } else {
            url.push_back('%');
            url.push_back(kHex[c >> 4]);
            url.push_back(kHex[c & 15]);
        }
    }
    return url;
}

Result<std::string, Error> writeAtomically(const fs::path& path, const std::string& content) {
    Status written = files::writeAtomically(path, content, 0644);
    if (!written) return fail(writeError(EIO, written.error()));
    return fileURL(path);
}

bool prettyPrint(const coding::OrderedJson& value, int depth, std::string& out) {
    const std::string indent(static_cast<size_t>(depth + 1) * 2, ' ');
    const std::string closing(static_cast<size_t>(depth) * 2, ' ');
    if (value.is_object()) {
        if (value.empty()) {
            out += "{\n\n" + closing + "}";
            return true;
        }
        out += "{\n";
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) out += ",\n";
            first = false;
            out += indent + json::encodeCompact(coding::OrderedJson(it.key())) + " : ";
            if (!prettyPrint(it.value(), depth + 1, out)) return false;
        }
        out += "\n" + closing + "}";
        return true;
    }
    if (value.is_array()) {
        if (value.empty()) {
            out += "[\n\n" + closing + "]";
            return true;
        }
        out += "[\n";
        for (size_t i = 0; i < value.size(); ++i) {
            if (i) out += ",\n";
            out += indent;
            if (!prettyPrint(value[i], depth + 1, out)) return false;
        }
        out += "\n" + closing + "]";
        return true;
    }
    if (value.is_number_float() && !std::isfinite(value.get<double>())) return false;
    out += json::encodeCompact(value);
    return true;
}

} // namespace

Result<std::string, Error> prettyPrintedJson(const coding::OrderedJson& value) {
    std::string out;
    if (!prettyPrint(value, 0, out))
        return fail(writeError(EINVAL, "The result holds a number that JSON cannot represent."));
    return out;
}

std::string ResultWriting::formatTime(float seconds, bool alwaysIncludeHours,
                                      const std::string& decimalMarker) const {
    float s = std::isfinite(seconds) && std::fabs(seconds) < 9.0e15f ? seconds : 0.0f;
    const long long hours = static_cast<long long>(s / 3600.0f);
    const long long minutes = static_cast<long long>(std::fmod(s, 3600.0f) / 60.0f);
    const long long secs = static_cast<long long>(std::fmod(s, 60.0f));
    const long long milliseconds = static_cast<long long>((s - std::floor(s)) * 1000.0f);
    char text[96];
    if (hours > 0 || alwaysIncludeHours) {
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", hours, minutes, secs);
    } else {
        std::snprintf(text, sizeof text, "%02lld:%02lld", minutes, secs);
    }
    char fraction[32];
    std::snprintf(fraction, sizeof fraction, "%03lld", milliseconds);
    return text + decimalMarker + fraction;
}

std::string ResultWriting::formatSegment(int index, float start, float end, const std::string& text) const {
    return std::to_string(index) + "\n" + formatTime(start, true, ",") + " --> " +
           formatTime(end, true, ",") + "\n" + text + "\n\n";
}

std::string ResultWriting::formatTiming(float start, float end, const std::string& text) const {
    return formatTime(start, false, ".") + " --> " + formatTime(end, false, ".") + "\n" + text + "\n\n";
}

Result<std::string, Error> WriteJSON::write(const TranscriptionResult& result, const std::string& file,
                                            const std::map<std::string, std::any>&) {
    auto path = destination(outputDir_, file, ".json");
    if (!path) return fail(path.error());
    auto text = prettyPrintedJson(result.toJson());
    if (!text) return fail(text.error());
    std::ofstream out(path.value(), std::ios::binary | std::ios::trunc);
    if (!out)
        return fail(writeError(EIO, "Could not write \"" + path.value().string() +
                                        "\": " + std::strerror(errno) + "."));
    out << text.value();
    out.close();
    if (!out) return fail(writeError(EIO, "Could not write \"" + path.value().string() + "\"."));
    return fileURL(path.value());
}

Result<std::string, Error> WriteSRT::write(const TranscriptionResult& result, const std::string& file,
                                           const std::map<std::string, std::any>&) {
    auto path = destination(outputDir_, file, ".srt");
    if (!path) return fail(path.error());
    std::string content;
    int index = 1;
    for (const TranscriptionSegment& segment : result.segments()) {
        if (segment.words && !segment.words->empty()) {
            for (const WordTiming& word : *segment.words)
                content += formatSegment(index++, word.start, word.end, word.word);
        } else {
            content += formatSegment(index++, segment.start, segment.end, segment.text);
        }
    }
    return writeAtomically(path.value(), content);
}

Result<std::string, Error> WriteVTT::write(const TranscriptionResult& result, const std::string& file,
                                           const std::map<std::string, std::any>&) {
    auto path = destination(outputDir_, file, ".vtt");
    if (!path) return fail(path.error());
    std::string content = "WEBVTT\n\n";
    for (const TranscriptionSegment& segment : result.segments()) {
        if (segment.words && !segment.words->empty()) {
            for (const WordTiming& word : *segment.words)
                content += formatTiming(word.start, word.end, word.word);
        } else {
            content += formatTiming(segment.start, segment.end, segment.text);
        }
    }
    return writeAtomically(path.value(), content);
}

} // namespace talvora::murmant
