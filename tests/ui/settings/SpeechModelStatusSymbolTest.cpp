#include "ui/settings/SpeechModelStatusSymbol.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

TEST(SpeechModelStatusSymbolTest, EachStatusHasItsSymbol) {
    using Kind = SpeechModelManager::Status::Kind;
    struct Case {
        Kind kind;
        const char* symbol;
    };
    for (const Case& c :
         {Case{Kind::NeedsDownload, "arrow.down.circle"}, Case{Kind::Installed, "checkmark.circle.fill"},
          Case{Kind::Unknown, "circle.dotted"},
          Case{Kind::UnsupportedLanguage, "exclamationmark.triangle.fill"},
          Case{Kind::Failed, "exclamationmark.triangle.fill"},
          Case{Kind::Unavailable, "exclamationmark.triangle.fill"}})
        EXPECT_EQ(speechModelStatusSymbol(c.kind), c.symbol) << static_cast<int>(c.kind);
}

} // namespace
} // namespace talvora
