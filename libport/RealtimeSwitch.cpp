#include "libport/RealtimeSwitch.h"

#include <pthread.h>

namespace libport {

void RealtimeSwitch::raise() noexcept
{
    // A second raise must not overwrite the saved policy with the real-time one.
    if (raised_)
        return;
    pthread_t self = pthread_self();
    if (pthread_getschedparam(self, &formerPolicy_, &formerParam_) != 0)
        return;
    sched_param fifo{};
    fifo.sched_priority = sched_get_priority_min(SCHED_FIFO);
    raised_ = pthread_setschedparam(self, SCHED_FIFO, &fifo) == 0;
}

void RealtimeSwitch::restore() noexcept
{
    if (!raised_)
        return;
    pthread_setschedparam(pthread_self(), formerPolicy_, &formerParam_);
    raised_ = false;
}

} // namespace libport
