# SPDX-License-Identifier: GPL-3.0-or-later
"""A screen reader's view of the meter through AT-SPI, run by screen_reader.sh
on a private session bus: the window is a frame named "PLOSTERA"; the reading
is read with its mark; the port buttons and "Konec měření" are pressed through
their actions; the meter ends with one release.

usage: screen_reader.py PLOSTERA SIM_LIBRARY_DIR WORK_DIR
"""
import os
import re
import signal
import subprocess
import sys
import time

import pyatspi

RELEASE = ["DTR 0", "RTS 0", "TXD 0", "CLOSECOM"]
MARK = ", údaj může být nižší"


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    sys.exit(1)


def wait_for(seconds, what, probe):
    """Polls probe until it gives something true, and gives that."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            found = probe()
        except Exception:  # the tree changes while it is walked
            found = None
        if found:
            return found
        time.sleep(0.05)
    fail("no %s within %d s" % (what, seconds))


def trace_lines(path):
    try:
        with open(path, encoding="utf-8") as trace:
            return trace.read().splitlines()
    except FileNotFoundError:
        return []


def the_frame():
    for application in pyatspi.Registry.getDesktop(0):
        if application is None:
            continue
        for child in application:
            if child is not None and child.getRole() == pyatspi.ROLE_FRAME and child.name == "PLOSTERA":
                return child
    return None


def child_of(frame, role, name=None):
    for child in frame:
        if child.getRole() == role and (name is None or child.name == name):
            return child
    fail("the frame has no %s %r: %s" % (role, name, [(c.getRoleName(), c.name) for c in frame]))


def do_action(accessible, name):
    action = accessible.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if name not in names:
        fail("%r has no action %s, only %s" % (accessible.name, name, names))
    action.doAction(names.index(name))


def heard(label, pattern):
    """The label's accessible name when it matches pattern in full."""
    name = label.name
    return name if re.fullmatch(pattern, name) else None


def main():
    program, sim_dir, work = sys.argv[1:4]
    trace = os.path.join(work, "screen-reader.trace")
    # Connects the accessibility bus (and its registry) before the meter starts.
    pyatspi.Registry.getDesktop(0)
    environment = dict(os.environ, LD_LIBRARY_PATH=sim_dir, PORT_SIM_TRACE=trace, PORT_SIM_HZ_COM2="440",
                       PORT_SIM_REALTIME="off", PORT_SIM_COUNT="off",
                       QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    with open(os.path.join(work, "screen-reader.err"), "w") as errors:
        meter = subprocess.Popen([program], env=environment, stdout=subprocess.DEVNULL, stderr=errors)
    try:
        check(meter, trace)
    finally:
        if meter.poll() is None:
            meter.kill()
            meter.wait()


def check(meter, trace):
    frame = wait_for(20, "frame named PLOSTERA", the_frame)
    label = child_of(frame, pyatspi.ROLE_LABEL)
    com1 = child_of(frame, pyatspi.ROLE_RADIO_BUTTON, "COM1")
    com2 = child_of(frame, pyatspi.ROLE_RADIO_BUTTON, "COM2")
    end = child_of(frame, pyatspi.ROLE_PUSH_BUTTON, "Konec měření")
    if "Kmitočet signálu na vstupu CTS" not in label.description:
        fail("the reading does not say what it is: %r" % label.description)

    # A reading, heard as the text on the screen without its leading space
    # (Qt gives a label no text interface: its name is what is heard).
    wait_for(20, "reading", lambda: heard(label, r"\d+ Hz(%s)?" % MARK))

    # A gate interrupted for 200 ms: the next reading is heard with its mark,
    # and its note is in the description.
    wait_for(10, "gate", lambda: trace_lines(trace)[-1:] == ["TIMEINIT"])
    meter.send_signal(signal.SIGSTOP)
    time.sleep(0.2)
    meter.send_signal(signal.SIGCONT)
    name = wait_for(10, "marked reading", lambda: heard(label, r"\d+ Hz" + MARK))
    if "Měření bylo přerušeno" not in label.description:
        fail("the mark's note is not in the description: %r" % label.description)

    # The port buttons, through their actions, as the screen reader presses them.
    for button, port in ((com1, "COM1"), (com2, "COM2")):
        before = len(trace_lines(trace))
        do_action(button, "Toggle")
        wait_for(10, "opening of " + port,
                 lambda: "OPENCOM %s,9600,N,8,1 -> 1" % port in trace_lines(trace)[before:])
        wait_for(5, port + " checked", lambda: button.getState().contains(pyatspi.STATE_CHECKED))

    try:
        do_action(end, "Press")
    except Exception:  # the meter may end before it answers
        pass
    try:
        code = meter.wait(10)
    except subprocess.TimeoutExpired:
        fail("the meter still runs after Konec měření")
    lines = trace_lines(trace)
    if code != 0:
        fail("exit code %d" % code)
    if lines[-4:] != RELEASE or lines.count("CLOSECOM") != 1 or lines.count("DTR 0") != 1:
        fail("not one release at the end: %s" % lines[-8:])
    print("ok: frame PLOSTERA, a marked reading heard as %r, both ports pressed, one release" % name)


if __name__ == "__main__":
    main()
