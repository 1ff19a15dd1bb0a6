// SPDX-License-Identifier: GPL-3.0-or-later
#include "language/UserLanguage.h"

#include <cstdlib>
#include <initializer_list>
#include <utility>

namespace language {

Language LanguageOfLocale(std::string_view locale)
{
    // Only "en" alone or followed by a territory, codeset or modifier counts: "en_GB.UTF-8" and
    // "en" are English, while "eng" or "en-US" fall to Czech.
    const bool english = locale.starts_with("en") &&
                         (locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@');
    return english ? Language::English : Language::Czech;
}

Language UserLanguage()
{
    // The first variable that is set and not empty decides alone, even when it names a language
    // without a translation.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return LanguageOfLocale(value);
        }
    }
    return Language::Czech;
}

std::string InUserLanguage(std::string czech, std::string english)
{
    return UserLanguage() == Language::English ? std::move(english) : std::move(czech);
}

} // namespace language
