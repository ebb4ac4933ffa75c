#pragma once

// The focus-layout helper (a Qt Quick TextArea in a ScrollView, a TextField in a Page, or a Qt Widgets
// editor behind focus proxies) run as a native Wayland client on a desktop of a test: its field's text
// and whether its window has the keyboard, as the helper writes them to files. Also the texts of the runs
// the application stored. Header only.

#include "e2e/DictationHarness.h"
#include "support/TestPaths.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora::testing {

class FocusLayoutWindow {
public:
    // Every layout the helper draws, in the order the tests dictate into them.
    static constexpr TargetApplication kLayouts[] = {TargetApplication::QtQuickScrollView,
                                                     TargetApplication::QtQuickPage,
                                                     TargetApplication::QtWidgetsFocusProxy};
    // The helper's --layout for each of its layouts.
    static const char* layoutName(TargetApplication kind) {
        switch (kind) {
        case TargetApplication::QtQuickScrollView: return "quick-scroll-view";
        case TargetApplication::QtQuickPage: return "quick-page";
        case TargetApplication::QtWidgetsFocusProxy: return "widgets-focus-proxy";
        default: return nullptr;
        }
    }

    // Started on the desktop whose clients get `environment`, until it wrote its (empty) text; nothing,
    // with `failure` set, otherwise. Its files go into `folder`.
    static std::unique_ptr<FocusLayoutWindow> start(TargetApplication kind,
                                                    std::vector<std::string> environment,
                                                    const std::filesystem::path& folder,
                                                    std::string& failure) {
        const char* layout = layoutName(kind);
        const std::string program =
            std::string(TALVORA_TEST_HELPERS_DIR) + "/talvora_test_focus_layouts_quick_qt";
        if (!layout || access(program.c_str(), X_OK) != 0) {
            failure = program + " was not built, or " + targetName(kind) + " is no layout of it";
            return nullptr;
        }
        std::unique_ptr<FocusLayoutWindow> window(new FocusLayoutWindow);
        window->text_ = folder / (std::string(layout) + ".txt");
        window->active_ = folder / (std::string(layout) + "-active.txt");
        std::error_code ignored;
        std::filesystem::remove(window->text_, ignored);
        std::filesystem::remove(window->active_, ignored);
        environment.push_back("QT_QPA_PLATFORM=wayland");
        environment.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
        const auto log = folder / (std::string(layout) + ".log");
        window->program_ = SpawnedProgram::start(
            {program, "--layout", layout, "--window-title", std::string("Focus layout ") + layout, "--output",
             window->text_.string(), "--active-output", window->active_.string()},
            environment, log, failure);
        if (!window->program_) return nullptr;
        if (!waitUntil(std::chrono::seconds(30), [&] { return std::filesystem::exists(window->text_); })) {
            failure = std::string(targetName(kind)) + " did not start:\n" + readAll(log);
            return nullptr;
        }
        return window;
    }

    std::string text() const { return readAll(text_); }
    // Whether its window has the keyboard, within `within` (the compositor hands it over).
    bool active(std::chrono::milliseconds within = std::chrono::seconds(3)) const {
        return waitUntil(within, [&] { return readAll(active_) == "active"; });
    }
    // The text once it changed from `before` and then stayed the same for a moment; nothing when it did not
    // change within `limit`.
    std::optional<std::string> changedFrom(const std::string& before, std::chrono::seconds limit) const {
        std::string last = before;
        if (!waitUntil(
                limit, [&] { return (last = text()) != before; }, std::chrono::milliseconds(10)))
            return std::nullopt;
        auto stableSince = std::chrono::steady_clock::now();
        waitUntil(std::chrono::seconds(5), [&] {
            const std::string current = text();
            if (current != last) {
                last = current;
                stableSince = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - stableSince >= std::chrono::milliseconds(300);
        });
        return last;
    }
    bool exited() { return program_->exited(); }

private:
    FocusLayoutWindow() = default;
    static std::string readAll(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::unique_ptr<SpawnedProgram> program_;
    std::filesystem::path text_;
    std::filesystem::path active_;
};

// The cleaned-up texts of the runs stored in the data folder's history, newest first (read-only: the
// application owns the file); none when there is no history yet.
inline std::vector<std::string> storedRunTexts(const std::filesystem::path& dataDirectory) {
    std::vector<std::string> texts;
    const auto file = dataDirectory / "PipelineHistory.sqlite";
    if (!std::filesystem::exists(file)) return texts;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* statement = nullptr;
        const char* sql = "SELECT postProcessedTranscript FROM PipelineHistoryEntry ORDER BY timestamp DESC";
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const unsigned char* value = sqlite3_column_text(statement, 0);
                texts.emplace_back(value ? reinterpret_cast<const char*>(value) : "");
            }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return texts;
}

} // namespace talvora::testing
