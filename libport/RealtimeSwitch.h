#pragma once

#include <sched.h>

namespace libport {

/// Moves the calling thread to the lowest SCHED_FIFO priority and back to
/// exactly the policy and priority it had before. Where the system does not
/// allow real-time scheduling, both do nothing.
class RealtimeSwitch {
public:
    void raise() noexcept;
    void restore() noexcept;
    bool raised() const noexcept { return raised_; }

private:
    bool raised_ = false;
    int formerPolicy_ = SCHED_OTHER;
    sched_param formerParam_{};
};

} // namespace libport
