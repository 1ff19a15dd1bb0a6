// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/FrequencyText.h"

#include "language/UserLanguage.h"

#include <string>

namespace ui::history {
namespace {

/// "1000000.500" as Numbers() writes it: "1 000 000,500". The digits stay
/// those given; only the separators are the language's.
QString Localised(const std::string& fixed)
{
    // The separators follow the program's language, not the system's formats.
    const QLocale numbers = FrequencyText::Numbers();
    const QString text = QString::fromStdString(fixed);
    // With no point, indexOf gives -1 and left(-1) keeps the whole text, so "42" is only grouped
    // and gets no fraction.
    const qsizetype point = text.indexOf(u'.');
    const QString whole = text.left(point);
    bool ok = false;
    // A whole part that does not parse as a 64-bit integer is kept as given, ungrouped.
    const qlonglong value = whole.toLongLong(&ok);
    QString grouped = ok ? numbers.toString(value) : whole;
    if (point >= 0) {
        // The fraction's digits are appended as given, so "1000000.500" keeps its trailing zeros:
        // "1 000 000,500" in Czech.
        grouped += numbers.decimalPoint() + text.mid(point + 1);
    }
    return grouped;
}

} // namespace

QLocale FrequencyText::Numbers()
{
    // Every language but English gets Czech numbers.
    return language::UserLanguage() == language::Language::English
               ? QLocale(QLocale::English, QLocale::UnitedStates)
               : QLocale(QLocale::Czech, QLocale::CzechRepublic);
}

QString FrequencyText::Hz(double hz, int decimals)
{
    // Fixed notation with `decimals` digits: Hz(100000, 0) is "100 000 Hz" in Czech.
    return Numbers().toString(hz, 'f', decimals) + QStringLiteral(" Hz");
}

QString FrequencyText::Value(const readings::PreciseFrequency& precise)
{
    return Localised(precise.ValueText());
}

QString FrequencyText::Within(const readings::PreciseFrequency& precise)
{
    // Both numbers go through Localised, so the value and its ± share the language's separators.
    return QString::fromUtf8("%1 ± %2 Hz").arg(Value(precise), Localised(precise.UncertaintyText()));
}

QString FrequencyText::Shown(const readings::Reading& reading, bool precise)
{
    if (precise && reading.precise) {
        // The precise text is used only when the user chose it and the reading has one, and it is
        // given the language's decimal point.
        return QString::fromStdString(reading.precise->Text(Numbers().decimalPoint().toStdString()));
    }
    return QString::fromStdString(reading.Text());
}

} // namespace ui::history
