// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the window as it opens (loaded on a scripted port, shown, active,
// in the user's language as the program sets it up) into a PNG file, so that
// a script can compare the window pixel by pixel across locales and against
// the window as it was before its texts became translatable.
//
// usage: pelmora_grab OUTPUT.png   (QT_QPA_PLATFORM=offscreen)
#include "tests/ui/ScriptedPort.h"
#include "ui/start/Translation.h"
#include "ui/window/Pelmora.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QtTest/QTest>

#include <cstdio>

int main(int argc, char** argv)
{
    ui::start::Translation translation(ui::start::Translation::Folder());
    QApplication application(argc, argv);
    translation.Install();
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelmora_grab OUTPUT.png\n");
        return 2;
    }
    tests::ScriptedPort port;
    ui::window::Pelmora window(port, [] {});
    window.Load();
    window.show();
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window)) {
        std::fprintf(stderr, "pelmora_grab: the window did not become active\n");
        return 1;
    }
    if (!window.grab().toImage().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "pelmora_grab: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
