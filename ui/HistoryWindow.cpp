// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/HistoryWindow.h"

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

/// Numbers as a Czech reader writes them, whatever the system's locale, but
/// ungrouped, as the main window shows its reading.
QLocale CzechNumbers()
{
    QLocale czech(QLocale::Czech, QLocale::CzechRepublic);
    czech.setNumberOptions(QLocale::OmitGroupSeparator);
    return czech;
}

QString Hz(double value, int decimals)
{
    return CzechNumbers().toString(value, 'f', decimals) + QStringLiteral(" Hz");
}

QString Count(std::uint64_t count)
{
    return CzechNumbers().toString(static_cast<qulonglong>(count));
}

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
    setWindowTitle(QString::fromUtf8("Historie měření"));
    // The main window's grey and font.
    setAttribute(Qt::WA_WindowPropagation);
    setAutoFillBackground(true);

    auto* grid = new QGridLayout(this);     // owned by Qt's parent
    plot_ = new HistoryPlot(record_, this); // owned by Qt's parent
    grid->addWidget(plot_, 0, 0, kStatisticsRows, 1);
    grid->setColumnStretch(0, 1);
    since_ = AddRow(*grid, "Since", QString::fromUtf8("Statistika od:"));
    good_ = AddRow(*grid, "GoodCount", QString::fromUtf8("Platné údaje:"),
                   QString::fromUtf8("Údaje, jejichž měření nic nepřerušilo; z nich jsou hodnoty níže."));
    minimum_ = AddRow(*grid, "Minimum", QString::fromUtf8("Nejmenší:"));
    maximum_ = AddRow(*grid, "Maximum", QString::fromUtf8("Největší:"));
    mean_ = AddRow(*grid, "Mean", QString::fromUtf8("Průměr:"));
    deviation_ = AddRow(*grid, "Deviation", QString::fromUtf8("Směrodatná odchylka:"));
    marked_ = AddRow(*grid, "MarkedCount", QString::fromUtf8("Označené údaje:"),
                     QString::fromUtf8("Údaje, jejichž měření systém přerušil, takže mohou být nižší. "
                                       "Do hodnot výše se nepočítají."));
    noPort_ = AddRow(*grid, "NoPortCount", QString::fromUtf8("Bez portu:"),
                     QString::fromUtf8("Brány, za nichž nebyl otevřen žádný port: nic se neměřilo."));
    kept_ = AddRow(*grid, "Kept", QString::fromUtf8("V záznamu:"),
                   QString::fromUtf8("Záznam drží posledních %1 údajů (den měření); starší vypadávají, "
                                     "statistika je ale počítá dál.")
                       .arg(record_.Capacity()));
    BuildButtons(*grid);
    resize(sizeHint());
}

QLabel* HistoryWindow::AddRow(QGridLayout& grid, const char* name, const QString& caption,
                              const QString& help)
{
    const int row = rows_++;
    auto* title = new QLabel(caption, this); // owned by Qt's parent
    auto* value = new QLabel(this);          // owned by Qt's parent
    value->setObjectName(QString::fromLatin1(name));
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A screen reader names the value by its caption through the buddy.
    title->setBuddy(value);
    title->setToolTip(help);
    value->setToolTip(help);
    grid.addWidget(title, row, 1);
    grid.addWidget(value, row, 2, Qt::AlignRight);
    return value;
}

void HistoryWindow::BuildButtons(QGridLayout& grid)
{
    auto* restart = new QPushButton(QString::fromUtf8("&Nová statistika"), this); // owned by Qt's parent
    restart->setObjectName(QStringLiteral("Restart"));
    restart->setToolTip(QString::fromUtf8("Začne statistiku znovu od této chvíle; údaje v grafu zůstanou."));
    auto* save = new QPushButton(QString::fromUtf8("&Uložit jako CSV…"), this); // owned by Qt's parent
    save->setObjectName(QStringLiteral("Save"));
    auto* close = new QPushButton(QString::fromUtf8("&Zavřít"), this); // owned by Qt's parent
    close->setObjectName(QStringLiteral("Close"));
    auto* row = new QHBoxLayout; // owned by the grid once added
    for (QPushButton* button : {restart, save, close}) {
        button->setFont(ButtonFont());
        button->setAutoDefault(true);
        row->addWidget(button);
    }
    grid.addLayout(row, kStatisticsRows, 0, 1, 3);
    connect(restart, &QPushButton::clicked, this, &HistoryWindow::RestartRequested);
    connect(save, &QPushButton::clicked, this, &HistoryWindow::SaveRequested);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this); // owned by Qt's parent
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

void HistoryWindow::showEvent(QShowEvent* event)
{
    Refresh();
    QWidget::showEvent(event);
}

void HistoryWindow::Refresh()
{
    const meter::ReadingStatistics& statistics = record_.Statistics();
    const meter::RunningSummary& good = statistics.Good();
    const auto sinceMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(record_.StatisticsSince().time_since_epoch());
    since_->setText(
        QDateTime::fromMSecsSinceEpoch(sinceMs.count()).toString(QStringLiteral("d. M. yyyy H:mm:ss")));
    good_->setText(Count(good.Count()));
    minimum_->setText(good.Count() > 0 ? Hz(good.Minimum(), 0) : kNone);
    maximum_->setText(good.Count() > 0 ? Hz(good.Maximum(), 0) : kNone);
    mean_->setText(good.Count() > 0 ? Hz(good.Mean(), 2) : kNone);
    deviation_->setText(good.Count() > 1 ? Hz(good.StandardDeviation(), 2) : kNone);
    marked_->setText(Count(statistics.Marked().Count()));
    noPort_->setText(Count(statistics.NoPortCount()));
    QString kept = Count(record_.Entries().size());
    if (record_.Dropped() > 0) {
        kept += QString::fromUtf8(" (starších vypadlo %1)").arg(Count(record_.Dropped()));
    }
    kept_->setText(kept);
    plot_->Refresh();
}

} // namespace ui
