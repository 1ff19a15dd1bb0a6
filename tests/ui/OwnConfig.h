// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <cstdlib>
#include <optional>
#include <string>

namespace tests {

/// A configuration folder of its own (XDG_CONFIG_HOME) for the life of the
/// object, empty at first; then XDG_CONFIG_HOME is what it was. Made before
/// a window, it gives the window no remembered choice to find.
class OwnConfig {
public:
    OwnConfig()
    {
        if (const char* value = std::getenv("XDG_CONFIG_HOME"); value != nullptr) {
            saved_ = value;
        }
        setenv("XDG_CONFIG_HOME", folder_.path().toLocal8Bit().constData(), 1);
    }
    ~OwnConfig()
    {
        if (saved_) {
            setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
    }
    OwnConfig(const OwnConfig&) = delete;
    OwnConfig& operator=(const OwnConfig&) = delete;

    QString Folder() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
    std::optional<std::string> saved_;
};

} // namespace tests
