#include "ui/Pelmora.h"

#include "meter/ReadingMark.h"
#include "ui/PelmoraForm.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

// The icon lives in a static library, whose resource object the linker keeps
// only when something refers to it.
static void InitResources()
{
    Q_INIT_RESOURCE(plostera);
}

namespace ui {
namespace {

/// A dark warning red, readable on the window's grey, for a reading that may be low.
constexpr form::Rgb kMarkedReadingRgb{160, 0, 0};

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QFont FontOf(const form::FontSpec& spec)
{
    QFont font(FromUtf8(spec.family));
    font.setPointSizeF(spec.points);
    font.setBold(spec.bold);
    return font;
}

QColor ColorOf(const form::Rgb& rgb)
{
    return QColor(rgb.red, rgb.green, rgb.blue);
}

QRect PixelsOf(const form::Rect& twips)
{
    return QRect(form::ToPixels(twips.left), form::ToPixels(twips.top), form::ToPixels(twips.width),
                 form::ToPixels(twips.height));
}

void PaintBackground(QWidget& widget, const form::Rgb& rgb)
{
    // Buttons fill with the Button role by default; the form's colour is the
    // window's role, as for the window itself.
    widget.setBackgroundRole(QPalette::Window);
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, ColorOf(rgb));
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

const form::ControlSpec& ControlNamed(std::string_view name)
{
    const auto row = std::find_if(form::kControls.begin(), form::kControls.end(),
                                  [name](const form::ControlSpec& spec) { return spec.name == name; });
    if (row == form::kControls.end()) {
        throw std::logic_error("no control of that name in the form");
    }
    return *row;
}

template <class Widget> constexpr form::Kind KindOf();
template <> constexpr form::Kind KindOf<QLabel>()
{
    return form::Kind::Label;
}
template <> constexpr form::Kind KindOf<QPushButton>()
{
    return form::Kind::PushButton;
}
template <> constexpr form::Kind KindOf<QRadioButton>()
{
    return form::Kind::OptionButton;
}

/// Creates the control of the form's row `name` as a child of `owner`.
template <class Widget> Widget* MakeControl(QWidget& owner, std::string_view name)
{
    const form::ControlSpec& spec = ControlNamed(name);
    if (spec.kind != KindOf<Widget>()) {
        throw std::logic_error("control kind differs from the form");
    }
    auto* widget = new Widget(FromUtf8(spec.caption), &owner); // owned by Qt's parent
    widget->setObjectName(FromUtf8(spec.name));
    widget->setGeometry(PixelsOf(spec.place));
    if (spec.font != nullptr) {
        widget->setFont(FontOf(*spec.font));
    }
    if (spec.background != nullptr) {
        PaintBackground(*widget, *spec.background);
    }
    if (spec.windowTextForeground) {
        widget->setForegroundRole(QPalette::WindowText);
    }
    return widget;
}

/// Chains the focus through the form's tab indexes; controls that never take
/// the focus keep their index but are passed over.
void ChainTabOrder(QWidget& owner)
{
    std::vector<form::ControlSpec> rows(form::kControls.begin(), form::kControls.end());
    std::sort(rows.begin(), rows.end(),
              [](const form::ControlSpec& a, const form::ControlSpec& b) { return a.tabIndex < b.tabIndex; });
    QWidget* previous = nullptr;
    for (const form::ControlSpec& row : rows) {
        auto* control = owner.findChild<QWidget*>(FromUtf8(row.name), Qt::FindDirectChildrenOnly);
        if (control->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        if (previous != nullptr) {
            QWidget::setTabOrder(previous, control);
        }
        previous = control;
    }
}

} // namespace

Pelmora::Pelmora(port::PortLibrary& port, EndProgram endProgram)
    : port_(port), endProgram_(std::move(endProgram)), gate_(port)
{
    InitResources();
    BuildForm();
    ConnectHandlers();
}

Pelmora::~Pelmora() = default;

void Pelmora::BuildForm()
{
    const form::WindowSpec& window = form::kPelmora;
    setObjectName(FromUtf8(window.name));
    setWindowTitle(FromUtf8(window.caption));
    setWindowIcon(QIcon(QStringLiteral(":/plostera/plostera.svg")));
    setFont(FontOf(window.font));
    PaintBackground(*this, window.background);
    // For a top-level widget the geometry is that of the client area.
    setGeometry(PixelsOf(window.clientArea));
    setFixedSize(size());

    label1_ = MakeControl<QLabel>(*this, "Label1");
    label1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label1_->setTextFormat(Qt::PlainText);
    label1_->setFocusPolicy(Qt::NoFocus);
    command1_ = MakeControl<QPushButton>(*this, "Command1");
    option1_ = MakeControl<QRadioButton>(*this, "Option1");
    option2_ = MakeControl<QRadioButton>(*this, "Option2");

    options_ = new QButtonGroup(this); // owned by Qt's parent
    options_->setExclusive(true);
    options_->addButton(option1_);
    options_->addButton(option2_);
    // Set before the handlers are connected: the start values raise no Click.
    option1_->setChecked(ControlNamed("Option1").chosen);
    option2_->setChecked(ControlNamed("Option2").chosen);
    ChainTabOrder(*this);

    timer1_ = new QTimer(this); // owned by Qt's parent
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(form::kTimer1IntervalMs);
}

void Pelmora::ConnectHandlers()
{
    // toggled(true) comes once for whichever option becomes chosen, by mouse,
    // keyboard or program alike; clicked would also come again for the option
    // that is already chosen, and toggled(false) comes for the one cleared.
    connect(option1_, &QRadioButton::toggled, this, [this](bool chosen) {
        if (chosen) {
            Option1Click();
        }
    });
    connect(option2_, &QRadioButton::toggled, this, [this](bool chosen) {
        if (chosen) {
            Option2Click();
        }
    });
    connect(command1_, &QPushButton::clicked, this, [this] { Command1Click(); });
    connect(timer1_, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void Pelmora::Load()
{
    keeper_ = std::make_unique<meter::PortKeeper>(
        port_, [this](std::string_view text) { ShowMessage(text); }, [this] { MarkCom1Chosen(); });
    keeper_->OpenAtStartup();
    // Only now: no gate runs while a start-up message waits for its OK.
    timer1_->start();
}

void Pelmora::ShowMessage(std::string_view text)
{
    QMessageBox box(QMessageBox::NoIcon, FromUtf8(kTitle), FromUtf8(text), QMessageBox::Ok, this);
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
    keeper_->SelectPort(meter::ComPort::COM1);
}

void Pelmora::Option2Click()
{
    keeper_->SelectPort(meter::ComPort::COM2);
}

void Pelmora::Timer1Timer()
{
    // A tick that falls due while a gate is held up (a message box opened
    // inside its pump) would otherwise run a second gate inside the first.
    if (gateRunning_ || unloaded_) {
        return;
    }
    gateRunning_ = true;
    const std::int32_t count = gate_.Measure(pump_);
    gateRunning_ = false;
    ShowReading(count);
}

void Pelmora::ShowReading(std::int32_t count)
{
    label1_->setText(FromUtf8(meter::FrequencyGate::FormatReading(count)));
    const meter::ReadingMark mark = meter::ReadingMark::For(count, gate_.LastGateSteps());
    if (mark.marked && !label1Unmarked_) {
        label1Unmarked_ = label1_->palette();
        QPalette warning = *label1Unmarked_;
        warning.setColor(QPalette::WindowText,
                         QColor(kMarkedReadingRgb.red, kMarkedReadingRgb.green, kMarkedReadingRgb.blue));
        label1_->setPalette(warning);
    } else if (!mark.marked && label1Unmarked_) {
        label1_->setPalette(*label1Unmarked_);
        label1Unmarked_.reset();
    }
    const QString note = FromUtf8(mark.note);
    label1_->setToolTip(note);
    label1_->setAccessibleDescription(note);
}

void Pelmora::Command1Click()
{
    keeper_->Release();
    endProgram_();
}

void Pelmora::closeEvent(QCloseEvent* event)
{
    // A close that arrives inside a gate's pump lands here; the gate then
    // runs out its second on the released port and no further gate starts.
    // The window outlives the gate; the application quits with its last
    // window once control is back in the main loop.
    if (!unloaded_) {
        unloaded_ = true;
        timer1_->stop();
        if (keeper_ != nullptr) {
            keeper_->Release();
        }
    }
    event->accept();
}

} // namespace ui
