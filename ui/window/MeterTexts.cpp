// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window/MeterTexts.h"

#include "meter/PortKeeper.h"

#include <QCoreApplication>

#include <array>
#include <string>

namespace ui::window {
namespace {

constexpr const char* kContext = "meter::PortKeeper";

// The meter's messages, marked for the translation tools under their own
// text. The checks below keep each in step with the meter's constant.
constexpr std::array<std::string_view, 5> kMessages{
    QT_TRANSLATE_NOOP("meter::PortKeeper", "COM1 OBSAZEN"),
    QT_TRANSLATE_NOOP("meter::PortKeeper", "COM2 OBSAZEN"),
    QT_TRANSLATE_NOOP("meter::PortKeeper", "COM NENALEZEN"),
    QT_TRANSLATE_NOOP("meter::PortKeeper", "COM1 NEVIDÍ CTS"),
    QT_TRANSLATE_NOOP("meter::PortKeeper", "COM2 NEVIDÍ CTS"),
};
static_assert(kMessages[0] == meter::PortKeeper::kCom1Busy);
static_assert(kMessages[1] == meter::PortKeeper::kCom2Busy);
static_assert(kMessages[2] == meter::PortKeeper::kNoPort);
static_assert(kMessages[3] == meter::PortKeeper::kCom1Blind);
static_assert(kMessages[4] == meter::PortKeeper::kCom2Blind);

} // namespace

QString MeterText(std::string_view text)
{
    const std::string source(text); // NUL-terminated for the lookup
    return QCoreApplication::translate(kContext, source.c_str());
}

} // namespace ui::window
