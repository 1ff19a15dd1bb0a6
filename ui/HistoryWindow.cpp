// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/HistoryWindow.h"

#include "libport/UserLanguage.h"
#include "ui/HistoryPlot.h"
#include "ui/PelmoraForm.h"

#include <QDateTime>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>

#include <chrono>

namespace ui {
namespace {

/// Numbers as a reader of the window's language writes them (a decimal
/// comma in Czech, a point in English), whatever the system's formats, but
/// ungrouped, as the main window shows its reading.
QLocale ShownNumbers()
{
    // English from libport gives US number formats; any other language gives Czech.
    QLocale shown = libport::userLanguage() == libport::Language::English
                        ? QLocale(QLocale::English, QLocale::UnitedStates)
                        : QLocale(QLocale::Czech, QLocale::CzechRepublic);
    // No grouping, so 1234.5 reads "1234,5" in Czech rather than with a thousands space.
    shown.setNumberOptions(QLocale::OmitGroupSeparator);
    return shown;
}

QString Hz(double value, int decimals)
{
    // Fixed-point with exactly `decimals` digits: 50 at two decimals reads "50,00 Hz" in Czech.
    return ShownNumbers().toString(value, 'f', decimals) + QStringLiteral(" Hz");
}

QString Count(std::uint64_t count)
{
    return ShownNumbers().toString(static_cast<qulonglong>(count));
}

// Shown in place of a value the statistics cannot give yet.
const QString kNone = QString::fromUtf8("—");

QFont ButtonFont()
{
    QFont font(QString::fromUtf8(form::kButtonFont.family));
    font.setPointSizeF(form::kButtonFont.points);
    font.setBold(form::kButtonFont.bold);
    return font;
}

} // namespace

HistoryWindow::HistoryWindow(const meter::ReadingRecord& record, QWidget& owner)
    : QWidget(&owner, Qt::Window), record_(record)
{
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(tr("Historie měření"));
    // The main window's grey and font.
    setAttribute(Qt::WA_WindowPropagation);
    setAutoFillBackground(true);

    auto* grid = new QGridLayout(this);     // owned by Qt's parent
    plot_ = new HistoryPlot(record_, this); // owned by Qt's parent
    // The plot spans every statistics row in column 0, which takes all extra width.
    grid->addWidget(plot_, 0, 0, kStatisticsRows, 1);
    grid->setColumnStretch(0, 1);
    // Each AddRow takes the next grid row, so the order of these calls is the order on screen.
    since_ = AddRow(*grid, "Since", tr("Statistika od:"));
    good_ = AddRow(*grid, "GoodCount", tr("Platné údaje:"),
                   tr("Údaje, jejichž měření nic nepřerušilo; z nich jsou hodnoty níže."));
    minimum_ = AddRow(*grid, "Minimum", tr("Nejmenší:"));
    maximum_ = AddRow(*grid, "Maximum", tr("Největší:"));
    mean_ = AddRow(*grid, "Mean", tr("Průměr:"));
    deviation_ = AddRow(*grid, "Deviation", tr("Směrodatná odchylka:"));
    marked_ = AddRow(*grid, "MarkedCount", tr("Označené údaje:"),
                     tr("Údaje, jejichž měření systém přerušil, takže mohou být nižší. "
                        "Do hodnot výše se nepočítají."));
    noPort_ = AddRow(*grid, "NoPortCount", tr("Bez portu:"),
                     tr("Brány, za nichž nebyl otevřen žádný port: nic se neměřilo."));
    // The capacity is the record's, so the tooltip tells the real limit.
    kept_ = AddRow(*grid, "Kept", tr("V záznamu:"),
                   tr("Záznam drží posledních %1 údajů (den měření); starší vypadávají, "
                      "statistika je ale počítá dál.")
                       .arg(record_.Capacity()));
    BuildButtons(*grid);
    // Starts at the layout's preferred size.
    resize(sizeHint());
}

QLabel* HistoryWindow::AddRow(QGridLayout& grid, const char* name, const QString& caption,
                              const QString& help)
{
    // rows_ counts the rows added so far; the buttons go below them in row kStatisticsRows.
    const int row = rows_++;
    auto* title = new QLabel(caption, this); // owned by Qt's parent
    auto* value = new QLabel(this);          // owned by Qt's parent
    value->setObjectName(QString::fromLatin1(name));
    // Plain text, so no value is ever read as markup.
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A screen reader names the value by its caption through the buddy.
    title->setBuddy(value);
    // The help shows over both the caption and the value.
    title->setToolTip(help);
    value->setToolTip(help);
    grid.addWidget(title, row, 1);
    // Values line up at the right edge of column 2.
    grid.addWidget(value, row, 2, Qt::AlignRight);
    return value;
}

void HistoryWindow::BuildButtons(QGridLayout& grid)
{
    auto* restart = new QPushButton(tr("&Nová statistika"), this); // owned by Qt's parent
    restart->setObjectName(QStringLiteral("Restart"));
    restart->setToolTip(tr("Začne statistiku znovu od této chvíle; údaje v grafu zůstanou."));
    auto* save = new QPushButton(tr("&Uložit jako CSV…"), this); // owned by Qt's parent
    save->setObjectName(QStringLiteral("Save"));
    auto* close = new QPushButton(tr("&Zavřít"), this); // owned by Qt's parent
    close->setObjectName(QStringLiteral("Close"));
    auto* row = new QHBoxLayout; // owned by the grid once added
    for (QPushButton* button : {restart, save, close}) {
        button->setFont(ButtonFont());
        // autoDefault makes Enter press the focused button.
        button->setAutoDefault(true);
        row->addWidget(button);
    }
    // The button row spans all three columns under the statistics.
    grid.addLayout(row, kStatisticsRows, 0, 1, 3);
    // Restart and Save only emit signals; whoever owns the window does the work and calls Refresh.
    connect(restart, &QPushButton::clicked, this, &HistoryWindow::RestartRequested);
    connect(save, &QPushButton::clicked, this, &HistoryWindow::SaveRequested);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this); // owned by Qt's parent
    // Escape closes the window as the Close button does.
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

void HistoryWindow::showEvent(QShowEvent* event)
{
    // Refreshed before showing, so the first frame already shows the current values.
    Refresh();
    QWidget::showEvent(event);
}

void HistoryWindow::Refresh()
{
    const meter::ReadingStatistics& statistics = record_.Statistics();
    const meter::RunningSummary& good = statistics.Good();
    const auto sinceMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(record_.StatisticsSince().time_since_epoch());
    //: QDateTime format of the time the statistics were started
    const QString sinceFormat = tr("d. M. yyyy H:mm:ss");
    since_->setText(QDateTime::fromMSecsSinceEpoch(sinceMs.count()).toString(sinceFormat));
    good_->setText(Count(good.Count()));
    // Minimum, maximum and mean need one good reading; the deviation, below, needs two.
    minimum_->setText(good.Count() > 0 ? Hz(good.Minimum(), 0) : kNone);
    maximum_->setText(good.Count() > 0 ? Hz(good.Maximum(), 0) : kNone);
    mean_->setText(good.Count() > 0 ? Hz(good.Mean(), 2) : kNone);
    deviation_->setText(good.Count() > 1 ? Hz(good.StandardDeviation(), 2) : kNone);
    marked_->setText(Count(statistics.Marked().Count()));
    noPort_->setText(Count(statistics.NoPortCount()));
    QString kept = Count(record_.Entries().size());
    // The number dropped from the record is added only once any have been.
    if (record_.Dropped() > 0) {
        kept += tr(" (starších vypadlo %1)").arg(Count(record_.Dropped()));
    }
    kept_->setText(kept);
    // The plot takes the same readings, so it never lags the figures beside it.
    plot_->Refresh();
}

} // namespace ui
