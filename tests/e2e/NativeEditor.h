#pragma once

// A text editor the user types in on a Wayland desktop, run as a native Wayland client (GTK with
// GDK_BACKEND=wayland, Qt with QT_QPA_PLATFORM=wayland): Mousepad or gedit (GTK 3), GNOME Text Editor
// (GTK 4), KWrite (Qt 5's KTextEditor). Its document is read through the desktop's accessibility bus, as
// is whether its window has the keyboard. Header only.

#include "e2e/DictationHarness.h"
#include "e2e/UiDriver.h"

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora::testing {

enum class NativeEditorKind { Mousepad, Gedit, GnomeTextEditor, KWrite };

inline const char* nativeEditorName(NativeEditorKind kind) {
    switch (kind) {
    case NativeEditorKind::Mousepad: return "mousepad";
    case NativeEditorKind::Gedit: return "gedit";
    case NativeEditorKind::GnomeTextEditor: return "gnome-text-editor";
    case NativeEditorKind::KWrite: return "kwrite";
    }
    return "?";
}

class NativeEditor {
public:
    // Started on the desktop whose clients get `environment` (its session bus carries the accessibility
    // bus's address), until its document is on the accessibility bus; nothing, with `failure` set,
    // otherwise. `x`: the desktop's X server, which the reading does not use beyond its connection.
    static std::unique_ptr<NativeEditor> start(NativeEditorKind kind, std::vector<std::string> environment,
                                               const std::filesystem::path& folder, Display* x,
                                               std::string& failure) {
        const std::string program = std::string("/usr/bin/") + nativeEditorName(kind);
        if (access(program.c_str(), X_OK) != 0) {
            failure = program + " is not installed (test.sh installs it)";
            return nullptr;
        }
        environment.push_back("GDK_BACKEND=wayland");
        environment.push_back("QT_QPA_PLATFORM=wayland");
        environment.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
        // A process of its own, not a window of an instance already running on the session bus; KWrite
        // with a document of its own, so its view (not its welcome page) has the keyboard.
        std::vector<std::string> arguments{program};
        if (kind == NativeEditorKind::KWrite) {
            const auto document = folder / "kwrite-document.txt";
            std::ofstream(document).flush();
            arguments.push_back(document.string());
        } else {
            arguments.push_back(kind == NativeEditorKind::Mousepad ? "--disable-server" : "--standalone");
        }
        std::unique_ptr<NativeEditor> editor(new NativeEditor(kind));
        editor->program_ = SpawnedProgram::start(
            arguments, environment, folder / (std::string(nativeEditorName(kind)) + ".log"), failure);
        if (!editor->program_) return nullptr;
        editor->ui_.emplace(x, editor->program_->pid());
        if (!UiDriver::poll(std::chrono::seconds(30), [&] { return editor->document().has_value(); })) {
            failure =
                std::string(nativeEditorName(kind)) + "'s document did not show on the accessibility bus";
            return nullptr;
        }
        return editor;
    }

    const char* name() const { return nativeEditorName(kind_); }
    NativeEditorKind kind() const { return kind_; }

    // The document's whole text (empty when it cannot be read now).
    std::string text() const {
        auto shown = document();
        if (!shown) return {};
        return ui_->text(shown->object).value_or("");
    }
    // Whether the editor's window has the keyboard, within `within` (the compositor hands it over).
    bool active(std::chrono::milliseconds within = std::chrono::seconds(3)) const {
        return UiDriver::poll(within, [&] {
            auto shown = document();
            if (!shown) return false;
            auto window = ui_->read(shown->windowObject);
            return window && window->active;
        });
    }
    // The text once it changed from `before` and then stayed the same for a moment; nothing when it did not
    // change within `limit`.
    std::optional<std::string> changedFrom(const std::string& before, std::chrono::seconds limit) const {
        std::string now = before;
        if (!UiDriver::poll(
                limit, [&] { return (now = text()) != before; }, std::chrono::milliseconds(50)))
            return std::nullopt;
        std::string last = now;
        auto stableSince = std::chrono::steady_clock::now();
        UiDriver::poll(
            std::chrono::seconds(5),
            [&] {
                const std::string current = text();
                if (current != last) {
                    last = current;
                    stableSince = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - stableSince >= std::chrono::milliseconds(400);
            },
            std::chrono::milliseconds(50));
        return last;
    }
    bool exited() { return program_->exited(); }

private:
    explicit NativeEditor(NativeEditorKind kind) : kind_(kind) {}

    // GTK 4 marks no element below its window showing: every element of its tree counts.
    bool onScreen(const UiElement& element) const {
        return element.onScreen() || kind_ == NativeEditorKind::GnomeTextEditor;
    }
    // The document: the largest text view on screen (the editors keep search fields beside it).
    std::optional<UiElement> document() const {
        if (cached_) {
            auto again = ui_->read(cached_->object);
            if (again && onScreen(*again)) {
                again->windowObject = cached_->windowObject;
                return again;
            }
        }
        std::optional<UiElement> largest;
        for (auto& element : ui_->elements())
            if (isTextRoleName(element.role) && onScreen(element) &&
                (!largest || element.width * element.height > largest->width * largest->height))
                largest = std::move(element);
        cached_ = largest;
        return largest;
    }

    NativeEditorKind kind_;
    std::unique_ptr<SpawnedProgram> program_;
    std::optional<UiDriver> ui_;
    mutable std::optional<UiElement> cached_;
};

} // namespace talvora::testing
