// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace bench {

/// The process's resident set (VmRSS) in kB; -1 where /proc does not tell.
long ResidentKb();

} // namespace bench
