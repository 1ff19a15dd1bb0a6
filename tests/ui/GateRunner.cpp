// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/ui/GateRunner.h"

#include <QEventLoop>
#include <QTimer>

namespace tests {

// Spins a local event loop whose 1 ms single-shot timer runs the gate, then quits it.
void GateRunner::FromTimer(const std::function<void()>& gate)
{
    QEventLoop loop;
    QTimer::singleShot(1, Qt::PreciseTimer, &loop, [&] {
        gate();
        // exec() returns only after this, so FromTimer never returns before the gate finishes.
        loop.quit();
    });
    loop.exec();
}

} // namespace tests
