#include "ui/EventPump.h"
#include "meter/FrequencyGate.h"
#include "tests/ui/GateRunner.h"
#include "tests/ui/PostedInput.h"
#include "tests/ui/ScriptedPort.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <functional>
#include <thread>

namespace tests {
namespace {

constexpr int kPostAt = 100;

/// A window that counts what reaches it.
class Target : public QPushButton {
public:
    Target() : QPushButton(QStringLiteral("target"))
    {
        resize(120, 40);
        QObject::connect(this, &QPushButton::clicked, [this] { ++clicks; });
    }
    int clicks = 0;
    int paints = 0;
    int closes = 0;
    int customEvents = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        QPushButton::paintEvent(event);
    }
    void closeEvent(QCloseEvent* event) override
    {
        ++closes;
        QPushButton::closeEvent(event);
    }
    void customEvent(QEvent* /*event*/) override { ++customEvents; }
};

struct PendingRow {
    const char* name;
    /// Makes work pending inside the pass of sample kPostAt.
    std::function<void(Target&, int& timerShots)> arrive;
    /// Reads whether that work was done, at the next sample.
    std::function<bool(const Target&, int timerShots)> handled;
};

void PrintTo(const PendingRow& row, std::ostream* out)
{
    *out << row.name;
}

void StartTimerAndLetItFallDue(Target& target, int& shots)
{
    QTimer::singleShot(1, Qt::PreciseTimer, &target, [&shots] { ++shots; });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

const PendingRow kRows[] = {
    {"PostedEvent", [](Target& t, int&) { QCoreApplication::postEvent(&t, new QEvent(QEvent::User)); },
     [](const Target& t, int) { return t.customEvents == 1; }},
    {"Click", [](Target& t, int&) { PostedInput::Click(t); },
     [](const Target& t, int) { return t.clicks == 1; }},
    {"Repaint", [](Target& t, int&) { t.update(); }, [](const Target& t, int) { return t.paints == 1; }},
    {"CloseRequest", [](Target& t, int&) { PostedInput::Close(t); },
     [](const Target& t, int) { return t.closes == 1 && !t.isVisible(); }},
    {"TimerFallenDue", StartTimerAndLetItFallDue, [](const Target&, int shots) { return shots == 1; }},
    // Inside a timer's handler (the gate runs inside Timer1's) Qt marks timers
    // for idle priority, below posted events; they must not be left behind.
    {"TimerAndClickTogether",
     [](Target& t, int& shots) {
         StartTimerAndLetItFallDue(t, shots);
         PostedInput::Click(t);
     },
     [](const Target& t, int shots) { return shots == 1 && t.clicks == 1; }},
};

class EventPumpPending : public ::testing::TestWithParam<PendingRow> {};

TEST_P(EventPumpPending, HandledBeforeTheNextSample)
{
    const PendingRow& row = GetParam();
    Target target;
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    QTest::qWait(20); // the first paint
    target.paints = 0;

    ScriptedPort port;
    ui::EventPump pump;
    int timerShots = 0;
    bool arrivedUnhandled = false;
    bool handledAtNextSample = false;
    port.atSample = [&](int n) {
        if (n == kPostAt) {
            row.arrive(target, timerShots);
            arrivedUnhandled = !row.handled(target, timerShots);
        } else if (n == kPostAt + 1) {
            handledAtNextSample = row.handled(target, timerShots);
        }
    };
    GateRunner::FromTimer([&] { meter::FrequencyGate(port).Measure(pump); });

    EXPECT_TRUE(arrivedUnhandled) << "the work must wait for the pump";
    EXPECT_TRUE(handledAtNextSample);
}

INSTANTIATE_TEST_SUITE_P(EventPump, EventPumpPending, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<PendingRow>& row) { return row.param.name; });

bool RunUnderGlib()
{
    return qEnvironmentVariableIsEmpty("QT_NO_GLIB");
}

TEST(EventPump, AsksGlibExactlyUnderGlibsDispatcher)
{
    EXPECT_EQ(ui::EventPump().AsksGlib(), RunUnderGlib());
    EXPECT_EQ(QThread::currentThread()->eventDispatcher()->inherits("QEventDispatcherGlib"), RunUnderGlib());
}

TEST(EventPump, IdleGateHandsOverToQtOnlyWithoutGlib)
{
    ScriptedPort port;
    ui::EventPump pump;
    int dispatches = 0;
    QObject context;
    QObject::connect(QThread::currentThread()->eventDispatcher(), &QAbstractEventDispatcher::awake, &context,
                     [&dispatches] { ++dispatches; });

    // Counted from the first sample to the last: the pumps of 999 passes.
    int dispatchesInGate = -1;
    port.atSample = [&](int n) {
        if (n == 1) {
            dispatches = 0;
        } else if (n == 1000) {
            dispatchesInGate = dispatches;
        }
    };

    GateRunner::FromTimer([&] { meter::FrequencyGate(port).Measure(pump); });

    if (RunUnderGlib()) {
        EXPECT_EQ(dispatchesInGate, 0) << "nothing was pending, so nothing was dispatched";
    } else {
        EXPECT_EQ(dispatchesInGate, 999) << "one processEvents() a pass";
    }
}

} // namespace
} // namespace tests
