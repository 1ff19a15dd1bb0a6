// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/ui/OwnConfig.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Offscreen unless the run asks for another platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The user's remembered choices are neither read nor changed by a test.
    const tests::OwnConfig config;
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
