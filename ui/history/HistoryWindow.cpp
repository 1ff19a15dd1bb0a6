// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/HistoryWindow.h"

#include "language/UserLanguage.h"
#include "ui/form/FormBuilder.h"
#include "ui/form/PelmoraForm.h"
#include "ui/history/FrequencyText.h"
#include "ui/history/HistoryPlot.h"

#include <QComboBox>
#include <QDateTime>
#include <QFont>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace ui::history {
namespace {

QString Hz(double value, int decimals)
{
    return FrequencyText::Hz(value, decimals);
}

QString Count(std::uint64_t count)
{
    return FrequencyText::Numbers().toString(static_cast<qulonglong>(count));
}

const QString kNone = QString::fromUtf8("—");

/// The least width the plot keeps beside the statistics.
constexpr int kPlotWidthBeside = 440;
/// Room for the row of buttons and the window's margins.
constexpr int kButtonsHeight = 60;

QString PortName(readings::ComPort port)
{
    return QString::fromUtf8(readings::NameOf(port));
}

enum Row {
    kSpanRow,
    kSpanCutRow,
    kSinceRow,
    kPortRow,
    kGoodRow,
    kMinimumRow,
    kMaximumRow,
    kMeanRow,
    kDeviationRow,
    kMarkedRow,
    kNoPortRow,
    kBlindRow,
    kKeptRow,
    kProblemRow,
};

} // namespace

HistoryWindow::HistoryWindow(const readings::ReadingRecord& record, QWidget& owner)
    : QWidget(&owner, Qt::Window), record_(&record)
{
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(tr("Historie měření"));
    // The main window's font; the colours stay the system's, whose text
    // reads on its own background under any theme.
    setFont(owner.font());
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);             // owned by Qt's parent
    body_ = new QBoxLayout(QBoxLayout::LeftToRight); // owned by the outer layout once added
    plot_ = new HistoryPlot(*record_, this);         // owned by Qt's parent
    statistics_ = new QWidget(this);                 // owned by Qt's parent, then the scroll area
    auto* grid = new QGridLayout(statistics_);       // owned by Qt's parent
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setRowStretch(kProblemRow, 1);
    BuildStatistics(*grid);
    scroll_ = new QScrollArea(this); // owned by Qt's parent
    scroll_->setWidget(statistics_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->viewport()->setAutoFillBackground(false);
    statistics_->setAutoFillBackground(false);
    body_->addWidget(plot_, 1);
    body_->addWidget(scroll_);
    outer->addLayout(body_, 1);
    BuildButtons(*outer);
    resize(FirstSize());
}

QSize HistoryWindow::FirstSize()
{
    // The values filled in as they will first show, so that the panel's
    // hint is as wide as they are; its minimum set before the window's size
    // is taken from the layout.
    Refresh();
    const QSize panel = PanelSize();
    body_->setDirection(QBoxLayout::LeftToRight);
    scroll_->setMaximumHeight(QWIDGETSIZE_MAX);
    scroll_->setMinimumSize(panel);
    QSize size = sizeHint().expandedTo(minimumSizeHint());
    scroll_->setMinimumSize(0, 0);
    if (const QScreen* screen = QGuiApplication::screenAt(
            parentWidget() != nullptr ? parentWidget()->geometry().center() : QPoint())) {
        // A screen too small for all of it beside the plot: the statistics go
        // beneath it, scrolled where they must.
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    }
    return size;
}

QSize HistoryWindow::PanelSize() const
{
    // Room for a vertical scroll bar too, so that one that comes with a
    // lower window covers no value.
    const int bar = scroll_->verticalScrollBar()->sizeHint().width();
    const QSize wanted = statistics_->sizeHint().expandedTo(statistics_->minimumSizeHint());
    return {wanted.width() + bar, wanted.height()};
}

void HistoryWindow::Arrange()
{
    const QSize panel = PanelSize();
    const bool wide = width() - panel.width() >= kPlotWidthBeside;
    body_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    scroll_->setHorizontalScrollBarPolicy(wide ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    scroll_->setMinimumWidth(wide ? panel.width() : 0);
    // Beneath the plot, the statistics take what they need of the height
    // the plot can spare, and scroll beyond that.
    const int spare = height() - plot_->minimumSizeHint().height() - kButtonsHeight;
    scroll_->setMaximumHeight(wide ? QWIDGETSIZE_MAX : std::clamp(spare, 70, panel.height()));
}

void HistoryWindow::resizeEvent(QResizeEvent* event)
{
    Arrange();
    QWidget::resizeEvent(event);
}

QLabel* HistoryWindow::AddCaption(QGridLayout& grid, int row, const QString& caption, const QString& help)
{
    auto* title = new QLabel(caption, this); // owned by Qt's parent
    title->setToolTip(help);
    grid.addWidget(title, row, 0);
    return title;
}

QLabel* HistoryWindow::AddValue(QGridLayout& grid, int row, int column, const QString& name, QLabel* caption)
{
    auto* value = new QLabel(this); // owned by Qt's parent
    value->setObjectName(name);
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    value->setToolTip(caption->toolTip());
    // A screen reader names the first port's value by its caption through
    // the buddy; each value also says its port and caption in its name.
    if (column == 1) {
        caption->setBuddy(value);
    }
    grid.addWidget(value, row, column, Qt::AlignRight);
    return value;
}

void HistoryWindow::BuildStatistics(QGridLayout& grid)
{
    QLabel* spanCaption = AddCaption(grid, kSpanRow, tr("&Zobrazit:"));
    span_ = new QComboBox(this); // owned by Qt's parent
    span_->setObjectName(QStringLiteral("Span"));
    span_->addItems({tr("od spuštění programu"), tr("posledních 24 hodin"), tr("posledních 7 dní")});
    span_->setToolTip(tr("Údaje starší než spuštění programu se čtou ze záznamu měření na disku."));
    spanCaption->setBuddy(span_);
    grid.addWidget(span_, kSpanRow, 1, 1, 2);
    connect(span_, &QComboBox::currentIndexChanged, this, &HistoryWindow::SpanRequested);

    spanCut_ = new QLabel(this); // owned by Qt's parent
    spanCut_->setObjectName(QStringLiteral("SpanCut"));
    spanCut_->setTextFormat(Qt::PlainText);
    spanCut_->setWordWrap(true);
    spanCut_->setMaximumWidth(320);
    spanCut_->hide();
    grid.addWidget(spanCut_, kSpanCutRow, 0, 1, 3);

    QLabel* sinceCaption = AddCaption(grid, kSinceRow, tr("Statistika od:"));
    since_ = AddValue(grid, kSinceRow, 1, QStringLiteral("Since"), sinceCaption);
    grid.addWidget(since_, kSinceRow, 1, 1, 2, Qt::AlignRight);

    QLabel* good = AddCaption(grid, kGoodRow, tr("Platné údaje:"),
                              tr("Údaje, jejichž měření nic nepřerušilo; z nich jsou hodnoty níže."));
    QLabel* minimum = AddCaption(grid, kMinimumRow, tr("Nejmenší:"));
    QLabel* maximum = AddCaption(grid, kMaximumRow, tr("Největší:"));
    QLabel* mean = AddCaption(grid, kMeanRow, tr("Průměr:"));
    QLabel* deviation = AddCaption(grid, kDeviationRow, tr("Směrodatná odchylka:"));
    QLabel* marked = AddCaption(grid, kMarkedRow, tr("Označené údaje:"),
                                tr("Údaje, jejichž měření systém přerušil nebo během něhož se přepnul "
                                   "port, takže mohou být chybné. Do hodnot výše se nepočítají."));
    QLabel* noPort = AddCaption(grid, kNoPortRow, tr("Bez portu:"),
                                tr("Brány, za nichž nebyl otevřen žádný port: nic se neměřilo."));
    QLabel* blind = AddCaption(grid, kBlindRow, tr("Port nevidí CTS:"),
                               tr("Brány na portu, jehož ovladač nevidí vstup CTS: nic se neměřilo."));
    for (int i = 0; i < 2; ++i) {
        const int column = 1 + i;
        // The first column's names are plain, the second's begin with Other.
        const QString prefix = i == 0 ? QString() : QStringLiteral("Other");
        PortColumn& c = columns_[static_cast<std::size_t>(i)];
        c.port = new QLabel(this); // owned by Qt's parent
        c.port->setObjectName(prefix + QStringLiteral("Port"));
        QFont bold = c.port->font();
        bold.setBold(true);
        c.port->setFont(bold);
        grid.addWidget(c.port, kPortRow, column, Qt::AlignRight);
        c.good = AddValue(grid, kGoodRow, column, prefix + QStringLiteral("GoodCount"), good);
        c.minimum = AddValue(grid, kMinimumRow, column, prefix + QStringLiteral("Minimum"), minimum);
        c.maximum = AddValue(grid, kMaximumRow, column, prefix + QStringLiteral("Maximum"), maximum);
        c.mean = AddValue(grid, kMeanRow, column, prefix + QStringLiteral("Mean"), mean);
        c.deviation = AddValue(grid, kDeviationRow, column, prefix + QStringLiteral("Deviation"), deviation);
        c.marked = AddValue(grid, kMarkedRow, column, prefix + QStringLiteral("MarkedCount"), marked);
        c.noPort = AddValue(grid, kNoPortRow, column, prefix + QStringLiteral("NoPortCount"), noPort);
        c.blind = AddValue(grid, kBlindRow, column, prefix + QStringLiteral("BlindCount"), blind);
    }
    QLabel* kept = AddCaption(grid, kKeptRow, tr("V záznamu:"),
                              tr("Okno drží posledních %1 údajů běhu programu (den měření); starší "
                                 "vypadávají, statistika je ale počítá dál. Záznam měření na disku "
                                 "drží údaje 31 dní.")
                                  .arg(readings::ReadingRecord::kCapacity));
    kept_ = AddValue(grid, kKeptRow, 1, QStringLiteral("Kept"), kept);
    grid.addWidget(kept_, kKeptRow, 1, 1, 2, Qt::AlignRight);
    problem_ = new QLabel(this); // owned by Qt's parent
    problem_->setObjectName(QStringLiteral("RecordProblem"));
    problem_->setTextFormat(Qt::PlainText);
    problem_->setWordWrap(true);
    problem_->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    problem_->setMaximumWidth(320);
    problem_->hide();
    grid.addWidget(problem_, kProblemRow, 0, 1, 3);
}

void HistoryWindow::BuildButtons(QBoxLayout& outer)
{
    auto* restart = new QPushButton(tr("&Nová statistika"), this); // owned by Qt's parent
    restart->setObjectName(QStringLiteral("Restart"));
    restart->setToolTip(tr("Začne statistiku znovu od této chvíle; údaje v grafu zůstanou."));
    auto* whole = new QPushButton(tr("&Celý graf"), this); // owned by Qt's parent
    whole->setObjectName(QStringLiteral("Whole"));
    whole->setToolTip(tr("Zobrazí v grafu opět celé období. V grafu tažení myší nebo kolečko přibližuje, "
                         "pravé tlačítko oddaluje; klávesy + a − přibližují a oddalují, šipky posouvají, "
                         "Home ukáže vše."));
    auto* save = new QPushButton(tr("&Uložit jako CSV…"), this); // owned by Qt's parent
    save->setObjectName(QStringLiteral("Save"));
    save->setToolTip(tr("Uloží zobrazené období; časy v souboru jsou v UTC."));
    auto* close = new QPushButton(tr("Za&vřít"), this); // owned by Qt's parent
    close->setObjectName(QStringLiteral("Close"));
    auto* row = new QHBoxLayout; // owned by the grid once added
    for (QPushButton* button : {restart, whole, save, close}) {
        button->setFont(form::FontOf(form::kButtonFont));
        button->setAutoDefault(true);
        row->addWidget(button);
    }
    outer.addLayout(row);
    connect(restart, &QPushButton::clicked, this, &HistoryWindow::RestartRequested);
    connect(whole, &QPushButton::clicked, plot_, &HistoryPlot::ShowWhole);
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

void HistoryWindow::ShowRecord(const readings::ReadingRecord& record)
{
    record_ = &record;
    plot_->ShowRecord(record);
    Refresh();
}

void HistoryWindow::SetRecordProblem(const QString& problem)
{
    problem_->setText(problem);
    problem_->setVisible(!problem.isEmpty());
}

void HistoryWindow::SetSpanCut(const QString& cut)
{
    spanCut_->setText(cut);
    spanCut_->setVisible(!cut.isEmpty());
}

QString HistoryWindow::LocalTime(std::chrono::system_clock::time_point time)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms.count());
    const int offset = local.offsetFromUtc() / 60;
    //: QDateTime format of the time the statistics were started
    const QString format = tr("d. M. yyyy H:mm:ss");
    return QStringLiteral("%1 (UTC%2%3:%4)")
        .arg(local.toString(format))
        .arg(offset < 0 ? QString::fromUtf8("−") : QStringLiteral("+"))
        .arg(std::abs(offset) / 60, 2, 10, QChar(u'0'))
        .arg(std::abs(offset) % 60, 2, 10, QChar(u'0'));
}

void HistoryWindow::ShowPort(const PortColumn& column, readings::ComPort port)
{
    const readings::ReadingStatistics& statistics = record_->StatisticsOf(port);
    const readings::RunningSummary& good = statistics.Good();
    column.port->setText(PortName(port));
    column.good->setText(Count(good.Count()));
    // Counts are whole; precise values keep the decimals they were timed to,
    // and their mean and spread at least the two a count's have.
    const int decimals = good.Decimals();
    const int spreadDecimals = std::max(2, decimals);
    column.minimum->setText(good.Count() > 0 ? Hz(good.Minimum(), decimals) : kNone);
    column.maximum->setText(good.Count() > 0 ? Hz(good.Maximum(), decimals) : kNone);
    column.mean->setText(good.Count() > 0 ? Hz(good.Mean(), spreadDecimals) : kNone);
    column.deviation->setText(good.Count() > 1 ? Hz(good.StandardDeviation(), spreadDecimals) : kNone);
    column.marked->setText(Count(statistics.Marked().Count()));
    column.noPort->setText(Count(statistics.NoPortCount()));
    column.blind->setText(Count(statistics.BlindCount()));
    for (QLabel* value : {column.good, column.minimum, column.maximum, column.mean, column.deviation,
                          column.marked, column.noPort, column.blind}) {
        value->setAccessibleName(PortName(port));
    }
}

void HistoryWindow::Refresh()
{
    since_->setText(LocalTime(record_->StatisticsSince()));
    // The port of the latest reading, the one on screen, comes first.
    const readings::ComPort shown =
        record_->Entries().empty() ? readings::ComPort::COM2 : record_->Entries().back().port;
    const readings::ComPort other =
        shown == readings::ComPort::COM1 ? readings::ComPort::COM2 : readings::ComPort::COM1;
    ShowPort(columns_[0], shown);
    ShowPort(columns_[1], other);
    QString kept = Count(record_->Entries().size());
    if (record_->Dropped() > 0) {
        kept += tr(" (starších vypadlo %1)").arg(Count(record_->Dropped()));
    }
    kept_->setText(kept);
    plot_->Refresh();
    // Wider values (100 000 Hz after 50 Hz) widen the panel that shows them.
    Arrange();
}

} // namespace ui::history
