#include "Transcription/LanguageRouter.h"

#include "Transcription/LanguageText.h"
#include "Transcription/LocalModelCatalog.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <set>

namespace talvora {

std::string LanguageRoute::id() const {
    return std::string(rawValue(engine)) + "/" + variant + "/" + languageValue;
}

std::string EngineOption::id() const {
    return std::string(rawValue(engine)) + "/" + (model ? model->variant : std::string());
}

std::string LanguageRouter::normalize(std::string_view language) {
    std::string lower = languagetext::trimmedLowercased(language);
    auto piece = languagetext::firstDashPiece(lower);
    return piece ? *piece : lower;
}

int LanguageRouter::score(const std::optional<LocalModel>& model) {
    return model ? 100 - (model->speed + 10 * model->accuracy) : 0;
}

std::vector<LanguageRoute> LanguageRouter::routes(std::string_view language,
                                                  const std::vector<std::string>& appleLocales,
                                                  const InstalledCheck& isInstalled) {
    std::string code = normalize(language);
    if (code.empty()) return {};

    struct Scored {
        LanguageRoute route;
        int score;
    };
    std::vector<Scored> found;
    for (const auto& locale : appleLocales) {
        if (normalize(locale) == code) {
            found.push_back({{TranscriptionEngineID::AppleSpeech, "", locale, true}, 0});
            break;
        }
    }
    for (const auto& model : LocalModelCatalog::allModels()) {
        if (!LocalModelCatalog::languages(model.engine).count(code)) continue;
        bool installed = isInstalled && isInstalled(model.engine, model.variant);
        found.push_back({{model.engine, model.variant, code, installed}, score(model)});
    }
    std::stable_sort(found.begin(), found.end(), [](const Scored& a, const Scored& b) {
        if (a.route.isInstalled != b.route.isInstalled) return a.route.isInstalled;
        return a.score < b.score;
    });
    std::vector<LanguageRoute> out;
    out.reserve(found.size());
    for (auto& scored : found) out.push_back(std::move(scored.route));
    return out;
}

LanguageCoverage LanguageRouter::coverage(const std::unordered_set<std::string>& supported,
                                          const std::vector<std::string>& chosen, bool supportsDetection) {
    if (chosen.empty()) return LanguageCoverage::unconstrained();
    std::vector<std::string> missing;
    for (const auto& code : chosen)
        if (!supported.count(code)) missing.push_back(code);
    if (chosen.size() == 1 || supportsDetection) {
        if (missing.empty()) return LanguageCoverage::all();
        if (missing.size() == chosen.size()) return LanguageCoverage::none();
        return LanguageCoverage::partial(std::move(missing));
    }
    // An engine that handles one language at a time covers several only in part, whatever it lacks.
    return LanguageCoverage::partial(missing.empty() ? chosen : std::move(missing));
}

std::vector<EngineOption> LanguageRouter::engineOptions(const std::vector<std::string>& languages,
                                                        const std::vector<std::string>& appleLocales,
                                                        const InstalledCheck& isInstalled) {
    std::vector<std::string> chosen;
    for (const auto& language : languages)
        if (auto code = normalize(language); !code.empty()) chosen.push_back(std::move(code));
    std::unordered_set<std::string> platform;
    for (const auto& locale : appleLocales) platform.insert(normalize(locale));

    std::vector<EngineOption> options;
    options.push_back(
        {TranscriptionEngineID::AppleSpeech, std::nullopt, coverage(platform, chosen, false), true});
    for (const auto& model : LocalModelCatalog::allModels()) {
        bool installed = isInstalled && isInstalled(model.engine, model.variant);
        options.push_back({model.engine, model,
                           coverage(LocalModelCatalog::languages(model.engine), chosen, true), installed});
    }
    auto fits = [](const EngineOption& o) {
        return o.coverage.kind == LanguageCoverage::Kind::Unconstrained ||
               o.coverage.kind == LanguageCoverage::Kind::All;
    };
    std::stable_sort(options.begin(), options.end(), [&](const EngineOption& a, const EngineOption& b) {
        if (fits(a) != fits(b)) return fits(a);
        if (a.isInstalled != b.isInstalled) return a.isInstalled;
        return score(a.model) < score(b.model);
    });
    return options;
}

std::vector<std::pair<std::string, std::string>>
LanguageRouter::allLanguages(const std::vector<std::string>& appleLocales, const std::string& displayLocale) {
    std::set<std::string> codes;
    for (const auto& locale : appleLocales) codes.insert(normalize(locale));
    codes.insert(LocalModelCatalog::whisperLanguages().begin(), LocalModelCatalog::whisperLanguages().end());
    codes.insert(LocalModelCatalog::parakeetLanguages().begin(),
                 LocalModelCatalog::parakeetLanguages().end());
    codes.erase("");

    icu::Locale display =
        displayLocale.empty() ? icu::Locale::getDefault() : icu::Locale(displayLocale.c_str());
    std::vector<std::pair<std::string, std::string>> named;
    named.reserve(codes.size());
    for (const auto& code : codes) {
        icu::UnicodeString name;
        icu::Locale(code.c_str()).getDisplayLanguage(display, name);
        std::string text;
        name.toUTF8String(text);
        named.emplace_back(code, text.empty() ? code : text);
    }

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(display, status));
    if (U_SUCCESS(status) && collator) {
        // Secondary strength: accents count, letter case does not.
        collator->setStrength(icu::Collator::SECONDARY);
        std::sort(named.begin(), named.end(), [&](const auto& a, const auto& b) {
            UErrorCode compareStatus = U_ZERO_ERROR;
            return collator->compareUTF8(a.second, b.second, compareStatus) == UCOL_LESS;
        });
    } else {
        std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
            return languagetext::lowercased(a.second) < languagetext::lowercased(b.second);
        });
    }
    return named;
}

} // namespace talvora

namespace {
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
} // namespace

std::size_t
std::hash<talvora::LanguageRoute>::operator()(const talvora::LanguageRoute& route) const noexcept {
    std::size_t seed = 0;
    combine(seed, std::hash<std::string_view>{}(talvora::rawValue(route.engine)));
    combine(seed, std::hash<std::string>{}(route.variant));
    combine(seed, std::hash<std::string>{}(route.languageValue));
    combine(seed, std::hash<bool>{}(route.isInstalled));
    return seed;
}
