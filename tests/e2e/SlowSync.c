// SPDX-License-Identifier: GPL-3.0-or-later
// A slow disk for the program it is preloaded into: every fsync and fdatasync
// first sleeps PLOSTERA_SLOW_SYNC_MS milliseconds (default 2000), then syncs.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void SleepAsADiskWould(void)
{
    const char* text = getenv("PLOSTERA_SLOW_SYNC_MS");
    const long ms = text != NULL ? atol(text) : 2000;
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

typedef int (*SyncCall)(int);

/// The C library's own call of that name (POSIX's way from dlsym's pointer).
static SyncCall Next(const char* name)
{
    void* symbol = dlsym(RTLD_NEXT, name);
    SyncCall next = NULL;
    memcpy(&next, &symbol, sizeof next);
    return next;
}

int fsync(int fd)
{
    SleepAsADiskWould();
    return Next("fsync")(fd);
}

int fdatasync(int fd)
{
    SleepAsADiskWould();
    return Next("fdatasync")(fd);
}
