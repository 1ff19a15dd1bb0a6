// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/RecordWriter.h"

#include "language/UserLanguage.h"
#include "meter/OutsideText.h"
#include "record/KeptSpan.h"
#include "record/ReadingStore.h"
#include "record/SqliteError.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace record {

namespace {

/// Which file a path named when it was found damaged or not the record:
/// while the same file stands there it is left alone, without being opened.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;

    static std::optional<FileIdentity> Of(const std::filesystem::path& file)
    {
        struct stat status {};
        if (::stat(file.c_str(), &status) != 0) {
            return std::nullopt;
        }
        return FileIdentity{status.st_dev, status.st_ino, status.st_size,
                            std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec};
    }
    bool operator==(const FileIdentity&) const = default;
};

/// What only the writer's thread uses: the open database and its schedule.
struct Session {
    explicit Session(RecordClocks clocks) : kept(std::move(clocks), ReadingStore::kKeptFor) {}

    std::optional<ReadingStore> store;
    KeptSpan kept;
    /// The steady clock at the latest drop; none since the opening.
    std::optional<std::chrono::steady_clock::time_point> dropped;
    bool toldAhead = false;
    /// The file found damaged or not the record, and why.
    std::optional<FileIdentity> leftAlone;
    std::string leftAloneReason;
};

} // namespace

/// What the writer's thread and its owner share. The thread holds it too, so
/// that a thread left behind by an end that could not wait for the disk
/// never writes into freed memory.
struct RecordWriter::Shared {
    std::filesystem::path file;
    std::string program;
    Report report;
    std::size_t capacity;
    RecordClocks clocks;

    mutable std::mutex mutex;
    std::condition_variable work;
    std::condition_variable handled;
    std::deque<readings::RecordedReading> queue;
    /// Readings queued and readings written or given up, since the start.
    std::uint64_t queuedCount = 0;
    std::uint64_t handledCount = 0;
    std::uint64_t lost = 0;
    /// Readings lost since the current trouble began; told when it ends.
    std::uint64_t lostInTrouble = 0;
    /// A reading is being written (and may yet be kept at an end).
    bool writing = false;
    std::string problem;
    bool stop = false;
    bool finished = false;
    /// The queue was found full; told by the writer's thread, since telling
    /// may itself wait (a terminal that does not read).
    bool overflowed = false;

    void Trouble(const std::string& reason);
    void TroubleOver();
    void Notice(const std::string& text) const;
    void Run();
    /// Writes one reading; false when it was lost.
    bool Write(Session& session, const readings::RecordedReading& entry);
    void Open(Session& session);
    void Drop(Session& session);
    void LeaveAlone(Session& session, const SqliteError& error);
    void CloseWhole(std::optional<ReadingStore>& store);
};

namespace {

/// The record's file as the messages name it: a path from a variable or an
/// argument, bounded and with its control characters escaped.
std::string Shown(const std::filesystem::path& file)
{
    return meter::OutsideText::Of(file.string());
}

std::string RecordPrefix(const std::filesystem::path& file)
{
    return language::InUserLanguage("záznam měření " + Shown(file) + ": ",
                                    "record of readings " + Shown(file) + ": ");
}

std::string ProblemText(const std::filesystem::path& file, const std::string& reason)
{
    // The reason may quote the path again (the system's or SQLite's words).
    const std::string shown = meter::OutsideText::Of(reason, meter::OutsideText::Lines::Escaped,
                                                     2 * meter::OutsideText::kMostBytes);
    return RecordPrefix(file) +
           language::InUserLanguage(shown + "; údaje se neukládají, měření běží dál",
                                    shown + "; readings are not being kept, measuring goes on");
}

std::string ReadingsText(std::uint64_t count)
{
    const std::string n = std::to_string(count);
    return language::InUserLanguage(n + (count == 1  ? " údaj"
                                         : count < 5 ? " údaje"
                                                     : " údajů"),
                                    n + (count == 1 ? " reading" : " readings"));
}

std::string LostPart(std::uint64_t lost)
{
    return language::InUserLanguage("za běhu se nezapsalo: " + ReadingsText(lost),
                                    "not kept in this run: " + ReadingsText(lost));
}

/// How to recover a damaged record, for the user.
std::string DamagedText(const std::filesystem::path& file, const std::string& reason)
{
    const std::string recovered = Shown(file.string() + ".recovered");
    return language::InUserLanguage(
        "databáze je poškozená (" + reason +
            "); nic se do ní nezapisuje a zůstává, jak je. Obnova: sqlite3 " + Shown(file) +
            " .recover | sqlite3 " + recovered +
            ", poškozený soubor pak odsuňte stranou a další údaj založí nový záznam",
        "the database is damaged (" + reason +
            "); nothing is written into it and it is left as it is. To recover: sqlite3 " + Shown(file) +
            " .recover | sqlite3 " + recovered +
            ", then move the damaged file aside, and the next reading starts a new record");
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

void RecordWriter::Shared::Trouble(const std::string& reason)
{
    const std::string text = ProblemText(file, reason);
    bool changed = false;
    {
        std::lock_guard lock(mutex);
        changed = problem != text;
        problem = text;
    }
    // Told as it begins or changes; while it lasts, once.
    if (changed && report) {
        report(text);
    }
}

void RecordWriter::Shared::TroubleOver()
{
    std::uint64_t cost = 0;
    {
        std::lock_guard lock(mutex);
        if (problem.empty() || !queue.empty()) {
            return; // no trouble, or not over until the queue is written
        }
        problem.clear();
        cost = std::exchange(lostInTrouble, 0);
    }
    if (report) {
        report(
            RecordPrefix(file) +
            language::InUserLanguage("údaje se zase ukládají; mezitím se nezapsalo: " + ReadingsText(cost),
                                     "readings are kept again; not kept meanwhile: " + ReadingsText(cost)));
    }
}

void RecordWriter::Shared::Notice(const std::string& text) const
{
    if (report) {
        report(RecordPrefix(file) + text);
    }
}

void RecordWriter::Shared::Open(Session& session)
{
    if (session.leftAlone && FileIdentity::Of(file) == session.leftAlone) {
        throw SqliteError(SqliteError::kNotOurs, session.leftAloneReason);
    }
    session.leftAlone.reset();
    session.store.emplace(file, ReadingStore::Access::ReadWrite);
    session.kept.Opened(session.store->Newest());
    session.dropped.reset();
}

void RecordWriter::Shared::Drop(Session& session)
{
    const auto oldest = session.kept.Oldest();
    const auto ahead = session.kept.WallClockAhead();
    if (!session.toldAhead && ahead >= KeptSpan::kToldAhead) {
        const std::size_t held =
            session.store->CountBefore(session.kept.OldestByWallClock()) - session.store->CountBefore(oldest);
        if (held > 0) {
            session.toldAhead = true;
            const std::string days = std::to_string(std::chrono::floor<std::chrono::days>(ahead).count());
            const std::string kept = ReadingsText(held);
            Notice(language::InUserLanguage(
                "hodiny ukazují o " + days +
                    " d víc než čas záznamu (jeho nejnovější údaj a doba od spuštění); " + kept +
                    ", které by podle hodin byly starší než 31 dní, se proto nemaže",
                "the clock reads " + days +
                    " d past the record's own time (its newest reading and the time "
                    "since the start); the " +
                    kept + " the clock alone would call older than 31 days are not dropped"));
        }
    }
    session.store->DropBefore(oldest);
    session.dropped = clocks.steady();
}

void RecordWriter::Shared::LeaveAlone(Session& session, const SqliteError& error)
{
    session.leftAlone = FileIdentity::Of(file);
    session.leftAloneReason = error.Damaged() ? DamagedText(file, error.what()) : error.what();
}

bool RecordWriter::Shared::Write(Session& session, const readings::RecordedReading& entry)
{
    std::string reason;
    try {
        if (!session.store) {
            Open(session);
        }
        if (!session.dropped || clocks.steady() - *session.dropped >= kDropEvery) {
            Drop(session);
        }
        session.store->Append(entry, program);
        return true;
    } catch (const SqliteError& error) {
        reason = error.what();
        if (error.Damaged() || error.Code() == SqliteError::kNotOurs) {
            if (!session.leftAlone) {
                LeaveAlone(session, error);
            }
            reason = session.leftAloneReason;
        }
    } catch (const std::exception& error) {
        reason = error.what();
    }
    // Opened afresh for the next reading: the cause may be gone by then.
    session.store.reset();
    {
        std::lock_guard lock(mutex);
        ++lost;
        ++lostInTrouble;
    }
    Trouble(reason);
    return false;
}

void RecordWriter::Shared::Run()
{
    Session session(clocks);
    std::unique_lock lock(mutex);
    for (;;) {
        work.wait(lock, [this] { return stop || !queue.empty(); });
        if (queue.empty()) {
            break; // stopped, and everything written
        }
        const readings::RecordedReading entry = std::move(queue.front());
        queue.pop_front();
        writing = true;
        lock.unlock();
        const bool written = Write(session, entry);
        lock.lock();
        writing = false;
        if (std::exchange(overflowed, false)) {
            lock.unlock();
            Trouble(language::InUserLanguage("disk nestačí zapisovat", "the disk does not keep up"));
            lock.lock();
        } else if (written) {
            lock.unlock();
            TroubleOver();
            lock.lock();
        }
        ++handledCount;
        handled.notify_all();
    }
    lock.unlock();
    CloseWhole(session.store);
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
                           std::size_t capacity, RecordClocks clocks)
    : file_(std::move(file)), shared_(std::make_shared<Shared>())
{
    shared_->file = file_;
    shared_->program = std::move(program);
    shared_->report = std::move(report);
    shared_->capacity = std::max<std::size_t>(capacity, 1);
    shared_->clocks = std::move(clocks);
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

void RecordWriter::Add(readings::RecordedReading entry)
{
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stop) {
            return;
        }
        if (shared_->queue.size() >= shared_->capacity) {
            ++shared_->lost;
            ++shared_->lostInTrouble;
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

std::string RecordWriter::Finish(std::chrono::milliseconds within)
{
    Flush(within);
    std::lock_guard lock(shared_->mutex);
    // What still waits is given up here, so that what is told is what the
    // record lacks: none of it is written after the telling.
    const std::uint64_t waiting = shared_->queue.size();
    shared_->queue.clear();
    shared_->lost += waiting;
    shared_->handledCount += waiting;
    shared_->stop = true;
    shared_->work.notify_all();
    shared_->handled.notify_all();
    std::string text;
    const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
    if (shared_->lost > waiting) {
        add(LostPart(shared_->lost - waiting));
    }
    if (waiting > 0) {
        add(language::InUserLanguage("s koncem se ztrácí, co ještě čekalo na disk: " + ReadingsText(waiting),
                                     "lost with the end, still waiting for the disk: " +
                                         ReadingsText(waiting)));
    }
    if (shared_->writing) {
        add(language::InUserLanguage(
            "poslední údaj se ještě zapisuje a disk ho možná uloží",
            "the last reading is still being written, and the disk may yet keep it"));
    }
    return text.empty() ? text : RecordPrefix(shared_->file) + text;
}

std::string RecordWriter::LostText() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->lost == 0 ? std::string() : LostPart(shared_->lost);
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
