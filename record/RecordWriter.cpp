// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/RecordWriter.h"

#include "language/UserLanguage.h"
#include "record/ReadingStore.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <set>
#include <thread>
#include <utility>

namespace record {

/// What the writer's thread and its owner share. The thread holds it too, so
/// that a thread left behind by an end that could not wait for the disk
/// never writes into freed memory.
struct RecordWriter::Shared {
    std::filesystem::path file;
    std::string program;
    Report report;
    std::size_t capacity;

    mutable std::mutex mutex;
    std::condition_variable work;
    std::condition_variable handled;
    std::deque<meter::RecordedReading> queue;
    /// Readings queued and readings written or given up, since the start.
    std::uint64_t queuedCount = 0;
    std::uint64_t handledCount = 0;
    std::uint64_t lost = 0;
    std::string problem;
    bool stop = false;
    bool finished = false;
    /// The queue was found full; told by the writer's thread, since telling
    /// may itself wait (a terminal that does not read).
    bool overflowed = false;
    /// Problems told already.
    std::set<std::string> told;

    void Tell(const std::string& reason);
    void Run();
    void Write(std::optional<ReadingStore>& store, const meter::RecordedReading& entry,
               std::uint64_t& sinceDrop);
    void CloseWhole(std::optional<ReadingStore>& store);
};

namespace {

std::string ProblemText(const std::filesystem::path& file, const std::string& reason)
{
    return language::InUserLanguage("záznam měření " + file.string() + ": " + reason +
                                        "; údaje se neukládají, měření běží dál",
                                    "record of readings " + file.string() + ": " + reason +
                                        "; readings are not being kept, measuring goes on");
}

/// Starts `body` on a thread that takes no asynchronous signal: the program's
/// signals are handled where it waits for them, never on the writer's thread.
std::thread WithoutSignals(std::function<void()> body)
{
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread thread(std::move(body));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
}

} // namespace

void RecordWriter::Shared::Tell(const std::string& reason)
{
    const std::string text = ProblemText(file, reason);
    bool first = false;
    {
        std::lock_guard lock(mutex);
        problem = text;
        first = told.insert(text).second;
    }
    if (first && report) {
        report(text);
    }
}

void RecordWriter::Shared::Write(std::optional<ReadingStore>& store, const meter::RecordedReading& entry,
                                 std::uint64_t& sinceDrop)
{
    try {
        if (!store) {
            store.emplace(file, ReadingStore::Access::ReadWrite);
            sinceDrop = kDropEvery;
        }
        if (sinceDrop >= kDropEvery) {
            store->DropBefore(ReadingStore::Clock::now() - ReadingStore::kKeptFor);
            sinceDrop = 0;
        }
        store->Append(entry, program);
        ++sinceDrop;
        std::lock_guard lock(mutex);
        problem.clear();
    } catch (const std::exception& error) {
        // Opened afresh for the next reading: the cause may be gone by then.
        store.reset();
        {
            std::lock_guard lock(mutex);
            ++lost;
        }
        Tell(error.what());
    }
}

void RecordWriter::Shared::Run()
{
    std::optional<ReadingStore> store;
    std::uint64_t sinceDrop = 0;
    std::unique_lock lock(mutex);
    for (;;) {
        work.wait(lock, [this] { return stop || !queue.empty(); });
        if (queue.empty()) {
            break; // stopped, and everything written
        }
        const meter::RecordedReading entry = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        Write(store, entry, sinceDrop);
        lock.lock();
        if (std::exchange(overflowed, false)) {
            lock.unlock();
            Tell(language::InUserLanguage("disk nestačí zapisovat", "the disk does not keep up"));
            lock.lock();
        }
        ++handledCount;
        handled.notify_all();
    }
    lock.unlock();
    CloseWhole(store);
    lock.lock();
    finished = true;
    handled.notify_all();
}

void RecordWriter::Shared::CloseWhole(std::optional<ReadingStore>& store)
{
    // The record whole in its database file at every end that comes here:
    // a copy of the file alone then holds every reading.
    if (store) {
        try {
            store->Checkpoint();
        } catch (const std::exception&) {
            // Nothing is lost: the log stays beside the file and is read
            // with it, and the next writer's checkpoint takes it in.
        }
    }
    store.reset();
}

RecordWriter::RecordWriter(std::filesystem::path file, std::string program, Report report,
                           std::size_t capacity)
    : file_(std::move(file)), shared_(std::make_shared<Shared>())
{
    shared_->file = file_;
    shared_->program = std::move(program);
    shared_->report = std::move(report);
    shared_->capacity = std::max<std::size_t>(capacity, 1);
    WithoutSignals([shared = shared_] { shared->Run(); }).detach();
}

RecordWriter::~RecordWriter()
{
    std::unique_lock lock(shared_->mutex);
    shared_->stop = true;
    shared_->work.notify_all();
    // A disk that hangs may keep the thread for good: the end goes on
    // without it, and the thread ends with the process.
    shared_->handled.wait_for(lock, kEndWait, [this] { return shared_->finished; });
}

void RecordWriter::Add(meter::RecordedReading entry)
{
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stop) {
            return;
        }
        if (shared_->queue.size() >= shared_->capacity) {
            ++shared_->lost;
            shared_->overflowed = true;
            return;
        }
        shared_->queue.push_back(std::move(entry));
        ++shared_->queuedCount;
    }
    shared_->work.notify_one();
}

bool RecordWriter::Flush(std::chrono::milliseconds within)
{
    std::unique_lock lock(shared_->mutex);
    const std::uint64_t target = shared_->queuedCount;
    return shared_->handled.wait_for(
        lock, within, [this, target] { return shared_->handledCount >= target || shared_->finished; });
}

std::uint64_t RecordWriter::Lost() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->lost;
}

std::string RecordWriter::Problem() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->problem;
}

} // namespace record
