// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/CountedTexts.h"

#include "language/UserLanguage.h"
#include "meter/DurationText.h"

#include <algorithm>

namespace meter {

// Builds each sentence that CountedSpans joins with spaces into the note marking a counted gate's
// reading, and the three notes for a gate that counted nothing. Every method passes
// language::InUserLanguage a Czech and an English version of one sentence. Methods that take
// numbers format them once beforehand, so both versions carry the same figures: durations through
// DurationText, counts and milliseconds through std::to_string. The methods are static and share
// no state; the note's order comes only from the order in which MarkOfCounted appends them.
std::string CountedTexts::AnswersThatCannotBe()
{
    // One sentence covers all three contradictions CountedSpans tracks: instants outside the clock
    // bracket or going back, a count stepping back, and a rate above kMostChangesPerSecond.
    return language::InUserLanguage(
        "Knihovna Port dala odpovědi, které nemohou platit (čas nebo počet změn portu "
        "neodpovídá jejím hodinám): údaj o signálu nic neříká.",
        "The Port library gave answers that cannot be (the port's times or count of changes "
        "disagree with its clock): the reading says nothing of the signal.");
}

std::string CountedTexts::CounterMayHaveWrapped()
{
    // Chosen where the longest stretch between counts, times the fastest rate seen, reaches 2^31
    // changes, half of what the counter holds.
    return language::InUserLanguage("Mezi dvěma čteními počtu změn uběhlo tolik času, že počítadlo "
                                    "portu mohlo přetéct: údaj může být jakýkoli.",
                                    "So much time passed between two readings of the count that the "
                                    "port's counter may have wrapped: the reading may be anything.");
}

std::string CountedTexts::ChangesMerged()
{
    return language::InUserLanguage("Port slil změny signálu, které přišly těsně po sobě: "
                                    "údaj může být nižší než skutečná frekvence.",
                                    "The port merged changes of the signal that came too close "
                                    "together: the reading may be lower than the true frequency.");
}

std::string CountedTexts::CountStood()
{
    return language::InUserLanguage("Signál se změnil, ale počet změn portu stál: port přestal "
                                    "počítat a údaj může být nižší než skutečná frekvence.",
                                    "The signal changed while the port's count stood still: the port "
                                    "stopped counting, and the reading may be lower than the true "
                                    "frequency.");
}

std::string CountedTexts::SecondEstimated(std::int64_t apartNs, std::int64_t least, std::int64_t most)
{
    // DurationText writes under a millisecond in µs, otherwise in ms, with one decimal below ten:
    // 2,500,000 ns gives "2.5 ms" in English and "2,5 ms" otherwise, and 49,000,000 ns gives "49
    // ms".
    const std::string apart = DurationText(apartNs);
    // `least` and `most` are rises in the gated second, so as counts per second they read directly
    // as Hz.
    const std::string from = std::to_string(least);
    const std::string to = std::to_string(most);
    return language::InUserLanguage(
        "Počet změn se kolem konce měřené sekundy nepodařilo přečíst včas (dvě čtení " + apart +
            " od sebe): údaj je jen odhad z průměrné frekvence, skutečná mohla být kdekoli od " + from +
            " do " + to + " Hz.",
        "The port's count could not be read in time around the end of the measured second (two "
        "readings " +
            apart +
            " apart): the reading is only an estimate from the mean rate; the true frequency may "
            "lie anywhere from " +
            from + " to " + to + " Hz.");
}

std::string CountedTexts::SecondNeverBounded(std::int64_t lateNs, std::int64_t countedMs)
{
    // `lateNs` is the first count's instant; a negative one would print as a negative duration, so
    // it is clamped to zero.
    const std::string late = DurationText(std::max<std::int64_t>(lateNs, 0));
    // The caller truncates countedNs_ to whole milliseconds, so 999,999 ns reads as 0 ms.
    const std::string ms = std::to_string(countedMs);
    return language::InUserLanguage(
        "Počet změn se nepodařilo přečíst celou sekundu po prvním čtení (to přišlo " + late +
            " po začátku měření): údaj je jen průměrná frekvence za " + ms + " ms.",
        "The port's count could not be read a whole second after its first reading (which came " + late +
            " after the measurement began): the reading is only the mean rate over " + ms + " ms.");
}

std::string CountedTexts::PortSwitched()
{
    // With the port switched, the reading is RateOverSpans over every span, which is why it mixes
    // both openings.
    return language::InUserLanguage("Během měření se port přepnul nebo otevřel znovu: údaj je průměrem obou.",
                                    "The port was switched or opened afresh during the measurement: the "
                                    "reading is the mean of both.");
}

std::string CountedTexts::PortClosed()
{
    return language::InUserLanguage("Během měření byl port zavřen.",
                                    "The port was closed during the measurement.");
}

std::string CountedTexts::CountsFailed(int times)
{
    // `times` is failedReads_, which is always above zero when this is called.
    const std::string count = std::to_string(times);
    return language::InUserLanguage(
        "Počet změn se z portu nepodařilo přečíst (" + count + "×); čtení se opakovalo.",
        "The port's count could not be read (" + count + "×); the reading was retried.");
}

std::string CountedTexts::CountingStopped()
{
    return language::InUserLanguage("Port během měření přestal počítat změny signálu.",
                                    "The port stopped counting the signal's changes during the "
                                    "measurement.");
}

std::string CountedTexts::OpenedLate()
{
    return language::InUserLanguage("Port byl otevřen až během měření.",
                                    "The port was opened only during the measurement.");
}

std::string CountedTexts::RestsOnlyOn(std::int64_t countedMs)
{
    // Called only where countedNs_ is above zero, yet under one millisecond of counting still
    // shows 0 ms.
    const std::string ms = std::to_string(countedMs);
    return language::InUserLanguage("Údaj vychází jen z " + ms + " ms měření.",
                                    "The reading rests on only " + ms + " ms of measurement.");
}

std::string CountedTexts::NothingCounted()
{
    // The alternative to RestsOnlyOn where the spans covered no time at all.
    return language::InUserLanguage("Nestihlo se nic spočítat: údaj o signálu nic neříká.",
                                    "Nothing could be counted: the reading says nothing of "
                                    "the signal.");
}

std::string CountedTexts::NeverCounted()
{
    // Chosen where the gate's first answer was kPortSamples and no span ever began.
    return language::InUserLanguage(
        "Port byl otevřen, ale počet změn signálu se z něj ani jednou nepodařilo přečíst: "
        "nic se nezměřilo.",
        "A port was open, but its count of the signal's changes could not be read even once: "
        "nothing was measured.");
}

std::string CountedTexts::NoPortOpen()
{
    // Chosen where no span began and the latest answer was kNoPortOpen.
    return language::InUserLanguage("Není otevřen žádný port: nic se neměří.",
                                    "No port is open: nothing is measured.");
}

std::string CountedTexts::NoPortAtTheStart()
{
    // The remaining case: no span began, and the gate's first answer was neither kPortSamples nor
    // followed by a final kNoPortOpen.
    return language::InUserLanguage(
        "Na začátku měření nebyl otevřen žádný port; nově otevřený port změří až další měření.",
        "No port was open when the measurement began; the port opened since is measured from the "
        "next measurement on.");
}

} // namespace meter
