// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "readings/PreciseFrequency.h"
#include "readings/Reading.h"

#include <QLocale>
#include <QString>

namespace ui::history {

/// Frequencies in words, with the numbers as a reader of the window's
/// language writes them: the main window's reading, its precise value with
/// its ±, and the history's values.
class FrequencyText {
public:
    /// Numbers as a reader of the window's language writes them (a decimal
    /// comma and a space between thousands in Czech, a point and a comma in
    /// English), whatever the system's formats.
    static QLocale Numbers();
    /// "100 000 Hz", in Numbers().
    static QString Hz(double hz, int decimals);
    /// The precise value alone, its digits those its uncertainty warrants:
    /// "50,003".
    static QString Value(const readings::PreciseFrequency& precise);
    /// The precise value with its ±, its digits those its uncertainty
    /// warrants: "50,003 ± 0,002 Hz", "1 000 000,500 ± 0,001 Hz".
    static QString Within(const readings::PreciseFrequency& precise);
    /// The reading as the window shows it: " 50 Hz", or, where the user chose
    /// the precise value and the reading has one, " 50,003 Hz".
    static QString Shown(const readings::Reading& reading, bool precise);
};

} // namespace ui::history
