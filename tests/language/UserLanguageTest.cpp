// SPDX-License-Identifier: GPL-3.0-or-later
// The language of the texts meant for the user, from the locale's
// environment: English under an English locale, Czech under any other.
#include "language/UserLanguage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tests {
namespace {

using language::Language;

// The three variables in the order the cases rank them; LocaleVariables saves, sets and restores
// these and no others.
const std::vector<std::string> kVariables = {"LC_ALL", "LC_MESSAGES", "LANG"};

/// Sets the three variables for one case; restores them afterwards.
class LocaleVariables {
public:
    // Records each variable as it stands now, with nullopt for one that is unset, so that the
    // destructor can tell unset from set to empty.
    LocaleVariables()
    {
        for (const std::string& name : kVariables) {
            const char* value = std::getenv(name.c_str());
            saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    // Restores through Set, so a variable that was unset before the test is unset again rather
    // than left empty.
    ~LocaleVariables() { Set(saved_); }
    LocaleVariables(const LocaleVariables&) = delete;
    LocaleVariables& operator=(const LocaleVariables&) = delete;

    // A variable absent from values, or mapped to nullopt, is unset, so an empty map clears all
    // three; a present value overwrites whatever is there.
    static void Set(const std::map<std::string, std::optional<std::string>>& values)
    {
        for (const std::string& name : kVariables) {
            const auto value = values.find(name);
            if (value != values.end() && value->second) {
                setenv(name.c_str(), value->second->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// "en" counts as English alone or before '_', '.' or '@'; "eng" and "enx_US" show that starting
// with "en" is not enough; "C", "POSIX" and "" fall to Czech.
TEST(UserLanguage, EnglishOnlyUnderAnEnglishLocale)
{
    struct Case {
        const char* locale;
        Language expected;
    };
    for (const Case& c :
         {Case{"en_US.UTF-8", Language::English}, Case{"en_GB", Language::English},
          Case{"en", Language::English}, Case{"en.UTF-8", Language::English},
          Case{"en@quot", Language::English}, Case{"cs_CZ.UTF-8", Language::Czech},
          Case{"cs", Language::Czech}, Case{"C", Language::Czech}, Case{"C.UTF-8", Language::Czech},
          Case{"POSIX", Language::Czech}, Case{"de_DE.UTF-8", Language::Czech}, Case{"eng", Language::Czech},
          Case{"enx_US", Language::Czech}, Case{"", Language::Czech}}) {
        // The locale is quoted in the failure message so that the empty case shows as "" rather
        // than as nothing.
        EXPECT_EQ(language::LanguageOfLocale(c.locale), c.expected) << '"' << c.locale << '"';
    }
}

TEST(UserLanguage, FirstOfLcAllLcMessagesAndLangThatIsSetAndNotEmpty)
{
    using Values = std::map<std::string, std::optional<std::string>>;
    struct Case {
        Values values;
        Language expected;
    };
    // For example, LC_MESSAGES=C with LANG=en_US.UTF-8 gives Czech: a set LC_MESSAGES decides even
    // when it names no language, and LANG is never consulted.
    const std::vector<Case> cases = {
        {{}, Language::Czech},
        {{{"LANG", "en_US.UTF-8"}}, Language::English},
        {{{"LANG", "cs_CZ.UTF-8"}}, Language::Czech},
        {{{"LC_MESSAGES", "en_GB.UTF-8"}, {"LANG", "cs_CZ.UTF-8"}}, Language::English},
        {{{"LC_MESSAGES", "C"}, {"LANG", "en_US.UTF-8"}}, Language::Czech},
        {{{"LC_ALL", "cs_CZ.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}, {"LANG", "en_US.UTF-8"}},
         Language::Czech},
        {{{"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "C"}, {"LANG", "C"}}, Language::English},
        // An empty value counts as unset.
        {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "en_US.UTF-8"}}, Language::English},
        {{{"LC_ALL", ""}, {"LANG", "C.UTF-8"}}, Language::Czech},
    };
    // Saved before the first case changes anything and put back when the test's scope ends.
    LocaleVariables restore;
    for (const Case& c : cases) {
        // Each case writes all three variables, so nothing set by the case before carries over.
        LocaleVariables::Set(c.values);
        std::string described;
        for (const auto& [name, value] : c.values) {
            described += name + "=\"" + value.value_or("") + "\" ";
        }
        // The description lists the case's variables in the map's alphabetical order, not in their
        // order of priority.
        EXPECT_EQ(language::UserLanguage(), c.expected) << described;
        // InUserLanguage returns its first argument, the Czech text, unless the same choice gives
        // English.
        EXPECT_EQ(language::InUserLanguage("česky", "English"),
                  c.expected == Language::English ? "English" : "česky");
    }
}

} // namespace
} // namespace tests
