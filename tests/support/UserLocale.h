// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace tests {

/// Puts the process under a locale for the life of the object (LC_ALL, which
/// wins over LC_MESSAGES and LANG), then restores what LC_ALL was.
class UserLocale {
public:
    explicit UserLocale(const char* locale)
    {
        if (const char* value = std::getenv("LC_ALL"); value != nullptr) {
            saved_ = value;
        }
        setenv("LC_ALL", locale, 1);
    }
    ~UserLocale()
    {
        if (saved_) {
            setenv("LC_ALL", saved_->c_str(), 1);
        } else {
            unsetenv("LC_ALL");
        }
    }
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;

private:
    std::optional<std::string> saved_;
};

} // namespace tests
