// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace ui::window {

/// A library's reason as a box shows it: a name of thousands of characters,
/// or hundreds of lines, would push the box and its button off the screen.
/// Long lines keep both their ends, as a path is told apart by them.
QString BoundedForBox(const QString& reason);

} // namespace ui::window
