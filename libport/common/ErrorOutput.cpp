// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/common/ErrorOutput.h"

#include "libport/common/SigpipeHeldBack.h"

#include <cerrno>
#include <unistd.h>

namespace libport::common {

void ErrorOutput::Write(std::string_view text) noexcept
{
    const int savedErrno = errno;
    SigpipeHeldBack held;
    if (::write(STDERR_FILENO, text.data(), text.size()) < 0 && errno == EPIPE)
        held.DiscardRaised();
    errno = savedErrno;
}

} // namespace libport::common
