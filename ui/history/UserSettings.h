// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace ui::history {

/// What the program remembers of the user's choices between runs, in the
/// user's configuration folder beside the port mapping:
/// $XDG_CONFIG_HOME/plostera/plostera.conf (~/.config/plostera/plostera.conf
/// where XDG_CONFIG_HOME is unset).
///
/// The file is found afresh each time it is opened, so that it follows
/// XDG_CONFIG_HOME as it is now.
class UserSettings {
public:
    /// The settings' file.
    static QString File();
    /// The settings, read from their file; what is set is written back at
    /// the latest when the returned object goes.
    static std::unique_ptr<QSettings> Open();

    /// Whether the window shows a reading's precise value.
    static bool ShowPrecise();
    static void SetShowPrecise(bool show);
};

} // namespace ui::history
