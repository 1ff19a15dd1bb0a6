// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace language {

/// The languages the project's texts are written in: Czech, their own
/// language, and English, their one translation.
enum class Language { Czech, English };

/// The language of a locale name such as "en_GB.UTF-8": English for any
/// English locale, Czech for every other (cs_CZ, C, POSIX, C.UTF-8, and any
/// language the texts have no translation into).
Language LanguageOfLocale(std::string_view locale);

/// The language the user reads, taken from the environment as the C library
/// takes the language of its messages: the first of LC_ALL, LC_MESSAGES and
/// LANG that is set and not empty names the locale. Read afresh at each call.
Language UserLanguage();

/// Every text meant for the user is written as one call of this, both
/// versions side by side: `InUserLanguage("Zařízení " + where + " neexistuje.",
/// "The device " + where + " does not exist.")`. Gives the one the user reads.
std::string InUserLanguage(std::string czech, std::string english);

} // namespace language
