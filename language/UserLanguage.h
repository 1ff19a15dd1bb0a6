// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace language {

/// The languages the project's texts are written in: Czech, their own
/// language, and English, their one translation.
enum class Language { Czech, English };

/// The language of a locale name such as "en_GB.UTF-8": English for any
/// English locale, Czech for every other (cs_CZ, C, POSIX, C.UTF-8, and any
/// language the texts have no translation into).
inline Language LanguageOfLocale(std::string_view locale)
{
    const bool english = locale.starts_with("en") &&
                         (locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@');
    return english ? Language::English : Language::Czech;
}

/// The language the user reads, taken from the environment as the C library
/// takes the language of its messages: the first of LC_ALL, LC_MESSAGES and
/// LANG that is set and not empty names the locale. Read afresh at each call.
inline Language UserLanguage()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
            return LanguageOfLocale(value);
    }
    return Language::Czech;
}

/// Every text meant for the user is written as one call of this, both
/// versions side by side: `InUserLanguage("Zařízení " + where + " neexistuje.",
/// "The device " + where + " does not exist.")`. Gives the one the user reads.
inline std::string InUserLanguage(std::string czech, std::string english)
{
    return UserLanguage() == Language::English ? std::move(english) : std::move(czech);
}

} // namespace language
