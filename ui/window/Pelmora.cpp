// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window/Pelmora.h"

#include "meter/SwitchedPortMark.h"
#include "readings/Reading.h"
#include "ui/form/FormBuilder.h"
#include "ui/form/PelmoraForm.h"
#include "ui/form/ReadableColours.h"
#include "ui/history/FrequencyText.h"
#include "ui/history/ReadingHistory.h"
#include "ui/history/ReadingMenu.h"
#include "ui/window/AccessibleFrame.h"
#include "ui/window/BoundedForBox.h"
#include "ui/window/FittedReading.h"
#include "ui/window/ReasonText.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

#include <cstdint>
#include <initializer_list>
#include <utility>

// The icon lives in a static library, whose resource object the linker keeps
// only when something refers to it.
static void InitResources()
{
    Q_INIT_RESOURCE(plostera);
}

namespace ui::window {
namespace {

/// What the reading is, for a screen reader.
QString ReadingDescription()
{
    return QCoreApplication::translate(
        "ui::window::Pelmora",
        "Kmitočet signálu na vstupu CTS zvoleného portu: počet náběžných hran za sekundu");
}

/// How a reading was taken, in its tooltip and description; a reading of no
/// port, or of a port that cannot see CTS, says so in its mark's note.
QString MethodText(readings::ReadingMethod method)
{
    switch (method) {
    case readings::ReadingMethod::Counted:
        return QCoreApplication::translate("ui::window::Pelmora",
                                           "Změřeno počítáním: změny signálu spočítal sám port.");
    case readings::ReadingMethod::Sampled:
        return QCoreApplication::translate("ui::window::Pelmora",
                                           "Změřeno vzorkováním: program signál opakovaně četl.");
    case readings::ReadingMethod::NoPort:
    case readings::ReadingMethod::Blind:
        break;
    }
    return {};
}

/// The value timed from the rises, with its ±, where the gate timed one:
/// whichever form the window shows, the tooltip and a screen reader give it.
QString PreciseText(const readings::Reading& reading)
{
    if (!reading.precise) {
        return {};
    }
    return QCoreApplication::translate("ui::window::Pelmora", "Z časů náběžných hran: %1.")
        .arg(history::FrequencyText::Within(*reading.precise));
}

/// The reading's tooltip: how it was taken, its precise value where it has
/// one, the port's limit where it states one, then why it may be wrong.
QString ToolTipOf(const readings::Reading& reading)
{
    QStringList parts{MethodText(reading.method), PreciseText(reading), QString::fromUtf8(reading.caveat),
                      QString::fromUtf8(reading.mark.note)};
    parts.removeAll(QString());
    return parts.join(u' ');
}

} // namespace

Pelmora::Pelmora(binding::PortLibrary& port, EndProgram endProgram)
    : port_(port), endProgram_(std::move(endProgram)), gate_(port),
      keeper_(
          port, [this](std::string_view text, std::string_view reasons) { ShowMessage(text, reasons); },
          [this] { MarkCom1Chosen(); })
{
    InitResources();
    PresentPelmoraAsFrame();
    BuildForm();
    ConnectHandlers();
    history_ =
        new history::ReadingHistory(*this, *label1_, [this] { return gateRunning_; }); // owned by Qt's parent
    connect(&history_->Menu(), &history::ReadingMenu::ShowPreciseChanged, this, [this] {
        if (shown_) {
            DrawReading(*shown_);
        }
    });
}

Pelmora::~Pelmora() = default;

void Pelmora::BuildForm()
{
    form::ShapeWindow(*this, form::kPelmora);
    setWindowIcon(QIcon(QStringLiteral(":/plostera/plostera.svg")));
    BuildControls();
    GroupOptions();
    form::ChainTabOrder(*this);
    DrawTextOnGreyReadably();
    MakeAccessible();
    BuildTimer1();
}

void Pelmora::BuildControls()
{
    label1_ = form::MakeControl<QLabel>(*this, "Label1");
    new FittedReading(*label1_); // owned by Qt's parent
    label1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label1_->setTextFormat(Qt::PlainText);
    label1_->setFocusPolicy(Qt::NoFocus);
    command1_ = form::MakeControl<QPushButton>(*this, "Command1");
    option1_ = form::MakeControl<QRadioButton>(*this, "Option1");
    option2_ = form::MakeControl<QRadioButton>(*this, "Option2");
}

void Pelmora::GroupOptions()
{
    options_ = new QButtonGroup(this); // owned by Qt's parent
    options_->setExclusive(true);
    options_->addButton(option1_);
    options_->addButton(option2_);
    // Set before the handlers are connected: the start values raise no Click.
    option1_->setChecked(form::ControlNamed("Option1").chosen);
    option2_->setChecked(form::ControlNamed("Option2").chosen);
}

void Pelmora::BuildTimer1()
{
    timer1_ = new QTimer(this); // owned by Qt's parent
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(meter::FrequencyGate::kCadenceMs);
}

void Pelmora::DrawTextOnGreyReadably()
{
    // The window sets only its background; its window-text colour is still
    // the system's.
    for (QWidget* control : std::initializer_list<QWidget*>{label1_, option1_, option2_}) {
        form::DrawTextReadably(*control, palette());
    }
    if (readingMarked_) {
        form::DrawInColour(*label1_, form::ColorOf(form::kMarkedReadingRgb));
    }
}

void Pelmora::MakeAccessible()
{
    // The caption is the maker's name; a screen reader names the program.
    setAccessibleName(QString::fromUtf8(form::kTitle));
    label1_->setAccessibleName(label1_->text().trimmed());
    label1_->setAccessibleDescription(ReadingDescription());
    // Return presses the button that has the focus, as Space does; in a
    // window that is not a dialog only an auto-default button takes it.
    command1_->setAutoDefault(true);
}

void Pelmora::changeEvent(QEvent* event)
{
    // The window's own background is set before its controls exist.
    if (event->type() == QEvent::PaletteChange && option2_ != nullptr) {
        DrawTextOnGreyReadably();
    }
    // Styles draw the focus frame only once the keyboard has moved the focus;
    // a keyboard user sees from the moment the window becomes active where
    // the focus is. The focus itself is set after this event.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        setAttribute(Qt::WA_KeyboardFocusChange);
    }
    QWidget::changeEvent(event);
}

void Pelmora::ConnectHandlers()
{
    for (auto [option, handler] :
         {std::pair{option1_, &Pelmora::Option1Click}, std::pair{option2_, &Pelmora::Option2Click}}) {
        // toggled(true) comes once for whichever option becomes chosen, by
        // mouse, keyboard or program alike; toggled(false) comes for the one
        // cleared.
        connect(option, &QRadioButton::toggled, this, [this, handler](bool chosen) {
            if (chosen) {
                (this->*handler)();
            }
        });
        // A click on the option that is already chosen raises no toggled: it
        // runs the choice again, so that a port whose device was unplugged
        // and plugged in again is opened afresh. Whether the option was
        // chosen is taken when the press begins, before the click chooses it.
        connect(option, &QRadioButton::pressed, this,
                [this, option] { chosenAtPress_ = option->isChecked(); });
        connect(option, &QRadioButton::clicked, this, [this, handler] {
            if (std::exchange(chosenAtPress_, false)) {
                (this->*handler)();
            }
        });
    }
    connect(command1_, &QPushButton::clicked, this, [this] { Command1Click(); });
    connect(timer1_, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void Pelmora::Load()
{
    keeper_.OpenAtStartup();
    // The window opens with the focus on the option that is chosen now, where
    // the arrow keys move the choice.
    (option1_->isChecked() ? option1_ : option2_)->setFocus(Qt::ActiveWindowFocusReason);
    // Only now: no gate runs while a start-up message waits for its OK.
    timer1_->start();
}

void Pelmora::ShowMessage(std::string_view text, std::string_view reasons)
{
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(form::kTitle), QString::fromUtf8(text),
                    QMessageBox::Ok, this);
    // The library's reasons go beneath the unchanged text, as plain text
    // whatever they hold (a mapping file's line may look like markup), and
    // bounded: a box never grows past the screen.
    if (!reasons.empty()) {
        const QFontMetrics metrics = box.fontMetrics();
        box.setInformativeText(ReasonText::ForBox(BoundedForBox(QString::fromUtf8(reasons)), metrics,
                                                  metrics.averageCharWidth() * ReasonText::kLineCharacters));
    }
    box.exec();
}

void Pelmora::MarkCom1Chosen()
{
    if (option1_->isChecked()) {
        // The group raises nothing for an option that is already chosen, but
        // the caller counts on COM1 having been selected when this returns.
        Option1Click();
        return;
    }
    option1_->setChecked(true);
}

void Pelmora::Option1Click()
{
    keeper_.SelectPort(readings::ComPort::COM1);
}

void Pelmora::Option2Click()
{
    keeper_.SelectPort(readings::ComPort::COM2);
}

void Pelmora::Timer1Timer()
{
    // A tick that falls due while a gate is held up (a message box opened
    // inside its pump) would otherwise run a second gate inside the first.
    if (gateRunning_ || released_) {
        return;
    }
    gateRunning_ = true;
    gatePort_ = ChosenPort();
    const readings::Reading reading = gate_.Measure(pump_);
    gateRunning_ = false;
    ShowReading(reading);
}

void Pelmora::ShowReading(const readings::Reading& reading)
{
    // The port of the reading is the one chosen as its gate ended; a gate
    // whose port was switched mixed two signals, and is kept as marked. The
    // window draws the gate's reading, but no value timed across both signals.
    const readings::Reading kept = meter::SwitchedPortMark::Applied(reading, gatePort_, ChosenPort());
    shown_ = reading;
    shown_->precise = kept.precise;
    DrawReading(*shown_);
    history_->Add(kept, ChosenPort());
}

void Pelmora::DrawReading(const readings::Reading& reading)
{
    label1_->setText(history::FrequencyText::Shown(reading, history_->Menu().ShowsPrecise()));
    readingMarked_ = reading.mark.marked;
    DrawTextOnGreyReadably();
    const QString tip = ToolTipOf(reading);
    RenewOpenToolTip(tip);
    label1_->setToolTip(tip);
    // A screen reader announces the name when it changes: a reading that may
    // be low says so there, not only in the description read on request.
    const QString text = label1_->text().trimmed();
    label1_->setAccessibleName(reading.mark.marked ? tr("%1, údaj může být nižší").arg(text) : text);
    const QString description = ReadingDescription();
    label1_->setAccessibleDescription(tip.isEmpty() ? description : description + u' ' + tip);
}

readings::ComPort Pelmora::ChosenPort() const
{
    return option1_->isChecked() ? readings::ComPort::COM1 : readings::ComPort::COM2;
}

void Pelmora::RenewOpenToolTip(const QString& tip)
{
    // An open tooltip keeps the text it opened with: left alone, it would
    // tell the previous reading's story beside the new reading.
    if (!QToolTip::isVisible() || QToolTip::text() != label1_->toolTip()) {
        return;
    }
    if (tip.isEmpty()) {
        QToolTip::hideText();
    } else {
        QToolTip::showText(QCursor::pos(), tip, label1_);
    }
}

void Pelmora::Command1Click()
{
    ReleasePort();
    endProgram_();
}

void Pelmora::ReleasePort()
{
    const std::lock_guard lock(releasing_);
    if (released_) {
        return;
    }
    released_ = true;
    keeper_.Release();
    // The readings not yet on disk, given a moment, also on an end from
    // outside or at exit, and the record left whole in its file.
    history_->CloseRecord();
}

void Pelmora::closeEvent(QCloseEvent* event)
{
    // A close that arrives inside a gate's pump lands here; the gate then
    // runs out its second on the released port and no further gate starts.
    // The window outlives the gate; the application quits with its last
    // window once control is back in the main loop.
    timer1_->stop();
    ReleasePort();
    event->accept();
}

} // namespace ui::window
