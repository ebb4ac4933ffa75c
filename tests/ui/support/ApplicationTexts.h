#pragma once

// The texts the application shows, read where they are written (the string literals of its sources) and
// where they are drawn (the items of its windows), for the checks that run over all of them.

#include "app/AppState.h"
#include "app/SettingsTab.h"
#include "foundation/Text.h"
#include "platform/linux/QtApplicationShell.h"
#include "ui/WindowContentProvider.h"

#include "support/TestPaths.h"
#include "support/qt/QtTestSupport.h"
#include "ui/support/SettingsWindowRequest.h"
#include "ui/support/WindowServicesFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace talvora::testing {

// One text of the sources: a string literal, or literals joined by `+` or by standing side by side.
struct SourceText {
    std::string file;
    int line = 0;
    std::string text; // escapes decoded, UTF-8
};

// The string literals of a C++ or QML source, comments skipped. In C++ a single quote starts a character
// literal (or is a digit separator); in QML it starts a string as a double quote does.
inline std::vector<SourceText> literalTexts(std::string_view source, bool qml, const std::string& file) {
    struct Literal {
        size_t begin, end; // the quotes' positions in the source
        int line;
        std::string text;
    };
    std::vector<Literal> literals;
    int line = 1;
    size_t i = 0;
    auto hex = [&](size_t from, size_t count) {
        unsigned value = 0;
        for (size_t k = from; k < from + count && k < source.size(); ++k)
            value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(source[k]))
                                                           ? source[k] - '0'
                                                           : (std::tolower(source[k]) - 'a' + 10));
        return value;
    };
    while (i < source.size()) {
        const char c = source[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
            while (i < source.size() && source[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
            i += 2;
            while (i + 1 < source.size() && !(source[i] == '*' && source[i + 1] == '/')) {
                if (source[i] == '\n') ++line;
                ++i;
            }
            i += 2;
        } else if (c == '"' || (c == '\'' && qml)) {
            Literal literal{i, i, line, {}};
            ++i;
            while (i < source.size() && source[i] != c) {
                if (source[i] == '\\' && i + 1 < source.size()) {
                    const char e = source[i + 1];
                    i += 2;
                    switch (e) {
                    case 'n': literal.text += '\n'; break;
                    case 't': literal.text += '\t'; break;
                    case 'u':
                        text::appendUtf8(literal.text, hex(i, 4));
                        i += 4;
                        break;
                    case 'U':
                        text::appendUtf8(literal.text, hex(i, 8));
                        i += 8;
                        break;
                    case 'x':
                        text::appendUtf8(literal.text, hex(i, 2));
                        i += 2;
                        break;
                    case '\n': ++line; break;
                    default: literal.text += e;
                    }
                    continue;
                }
                if (source[i] == '\n') ++line;
                literal.text += source[i++];
            }
            literal.end = i++;
            literals.push_back(std::move(literal));
        } else if (c == '\'') {
            // A C++ character literal; after a digit or letter, a digit separator.
            if (i > 0 && std::isalnum(static_cast<unsigned char>(source[i - 1]))) {
                ++i;
                continue;
            }
            ++i;
            while (i < source.size() && source[i] != '\'') i += source[i] == '\\' ? 2 : 1;
            ++i;
        } else {
            ++i;
        }
    }
    // Literals with only blanks or a `+` between them read as one text.
    std::vector<SourceText> texts;
    for (size_t k = 0; k < literals.size(); ++k) {
        SourceText text{file, literals[k].line, literals[k].text};
        while (k + 1 < literals.size()) {
            const auto between =
                source.substr(literals[k].end + 1, literals[k + 1].begin - literals[k].end - 1);
            if (!std::all_of(between.begin(), between.end(), [](char ch) {
                    return std::isspace(static_cast<unsigned char>(ch)) || ch == '+';
                }))
                break;
            text.text += literals[++k].text;
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

// Every text of the application's sources (C++ and QML under src/).
inline std::vector<SourceText> applicationSourceTexts() {
    const std::filesystem::path sources = std::filesystem::path(TALVORA_SOURCE_DIR) / "src";
    std::vector<SourceText> texts;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sources)) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h" && extension != ".qml"))
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        const auto name = std::filesystem::relative(entry.path(), sources).string();
        for (auto& text : literalTexts(content.str(), extension == ".qml", name))
            texts.push_back(std::move(text));
    }
    return texts;
}

// ---- The settings window as it draws them ----

// The first text of an item or of one of its descendants: the label of a sidebar row.
inline QString firstText(QQuickItem* item) {
    if (const QString text = item->property("text").toString(); !text.isEmpty()) return text;
    for (QQuickItem* child : item->childItems())
        if (QString text = firstText(child); !text.isEmpty()) return text;
    return {};
}

inline void collectItems(QQuickItem* root, const std::function<void(QQuickItem*)>& visit) {
    visit(root);
    for (QQuickItem* child : root->childItems()) collectItems(child, visit);
}

// Opens the settings window on `fixture`'s services and shows its tabs one after the other, in sidebar
// order; `visit` gets each tab's sidebar title and its page once drawn.
inline void visitSettingsTabs(WindowServicesFixture& fixture,
                              const std::function<void(const std::string& title, QQuickItem* page)>& visit) {
    QtApplicationShell shell(makeWindowContentProvider("Talvora", fixture.services()));
    auto window = shell.makeWindow(settingsWindowRequest("Talvora"));
    QQuickView* view = static_cast<QtWindow&>(*window).view();
    view->show();
    EXPECT_TRUE(processEventsUntil([&] { return view->isExposed(); }));

    std::vector<QQuickItem*> rows;
    collectItems(view->contentItem(), [&](QQuickItem* item) {
        if (item->objectName().startsWith(QLatin1String("settingsTab_"))) rows.push_back(item);
    });
    QPointer<QQuickItem> previousPage;
    for (QQuickItem* row : rows) {
        const std::string title = firstText(row).toStdString();
        const auto id = row->objectName().mid(static_cast<int>(strlen("settingsTab_"))).toStdString();
        const auto tab = settingsTabFromRaw(id);
        EXPECT_TRUE(tab) << id;
        if (!tab) continue;
        fixture.appState->selectedSettingsTab.set(*tab);
        // The page of this tab, once it replaced the page of the tab before.
        QQuickItem* page = nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            page = nullptr;
            collectItems(view->contentItem(), [&](QQuickItem* item) {
                if (item->objectName() == QLatin1String("settingsPage"))
                    page = item->property("item").value<QQuickItem*>();
            });
            return page && (previousPage.isNull() || page != previousPage.data());
        })) << "the "
            << title << " tab shows no page";
        previousPage = page;
        if (!page) continue;
        QCoreApplication::processEvents();
        visit(title, page);
    }
    window->close();
    QCoreApplication::processEvents();
}

} // namespace talvora::testing
