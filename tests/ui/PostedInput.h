// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

namespace tests {

/// User input as the window system hands it to Qt: queued, and handled only
/// when the event loop, or the gate's pump, next runs.
class PostedInput {
public:
    /// A left click (press and release) in the middle of the widget.
    static void Click(QWidget& widget);
    /// The close request of a window's close button.
    static void Close(QWidget& window);
};

} // namespace tests
