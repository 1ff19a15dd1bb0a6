// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ui::window {

/// Screen readers meet a plain QWidget window as a filler, which they may
/// neither announce nor read the title of; QMainWindow's windows are frames.
/// Installs, once for the process, an accessibility factory that presents
/// every Pelmora as a window (AT-SPI's frame), as a main window is, without
/// changing how it looks or behaves.
void PresentPelmoraAsFrame();

} // namespace ui::window
