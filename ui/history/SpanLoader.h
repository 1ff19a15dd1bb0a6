// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "readings/ReadingRecord.h"

#include <QObject>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui::history {

/// The span of readings the history window shows: this run's, or a longer
/// span of the record on disk, read on a worker thread and joined with this
/// run's readings, each once.
class SpanLoader : public QObject {
    Q_OBJECT

public:
    /// Spans of the record the history window shows.
    enum class Span { SinceStart, Day, Week };

    /// Shows `run`, this run's readings, until a longer span is asked for;
    /// reads longer spans from the record at `recordFile` (none when empty).
    SpanLoader(const readings::ReadingRecord& run, std::string recordFile);
    ~SpanLoader() override;

    SpanLoader(const SpanLoader&) = delete;
    SpanLoader& operator=(const SpanLoader&) = delete;

    /// This run, or the longer span once it has been read.
    const readings::ReadingRecord& Shown() const { return past_ ? *past_ : run_; }
    Span ShownSpan() const { return span_; }
    /// Shows `span`: this run's at once, a longer one once it is read from
    /// the record on disk on a worker thread. Says Loaded when it shows it.
    void Load(Span span);
    /// A reading of this run, added to the longer span shown too.
    void Add(const readings::RecordedReading& entry);
    /// Starts the longer span's statistics afresh (this run's are the run's own).
    void RestartStatistics(std::chrono::system_clock::time_point from);

    /// The most readings a span reads from the record on disk (a week of one
    /// program's gates, some 35 MB in memory); a span that holds more (two
    /// programs measuring) shows its latest ones.
    static constexpr std::size_t kSpanLimit = 7u * 24 * 2400;
    /// Another limit, for a test to reach it with a few readings.
    void Limit(std::size_t readings) { limit_ = readings; }
    std::size_t Limit() const { return limit_; }
    /// Where the span shown begins, when it was cut at the limit.
    std::optional<std::chrono::system_clock::time_point> CutFrom() const { return cutFrom_; }

signals:
    /// Another span, or the one asked for, is now shown.
    void Loaded();

private:
    /// A span read, joined with this run's readings up to `upTo`.
    struct SpanRead {
        std::unique_ptr<readings::ReadingRecord> record;
        bool cut = false;
        std::chrono::system_clock::time_point upTo;
    };
    /// The readings of the disk and of this run from `from` on, each once, in
    /// time order.
    static std::unique_ptr<readings::ReadingRecord>
    JoinedSpan(std::chrono::system_clock::time_point from, std::vector<readings::RecordedReading> disk,
               const std::vector<readings::RecordedReading>& ours);
    void Show(Span span, const std::shared_ptr<SpanRead>& read);

    const readings::ReadingRecord& run_;
    /// Where the record on disk is; empty with no record.
    const std::string recordFile_;
    std::unique_ptr<readings::ReadingRecord> past_;
    Span span_ = Span::SinceStart;
    /// Counts the spans asked for: a read that a later request overtook is
    /// dropped when it comes in.
    std::uint64_t requests_ = 0;
    std::size_t limit_ = kSpanLimit;
    /// Where a span cut at the limit begins.
    std::optional<std::chrono::system_clock::time_point> cutFrom_;
};

} // namespace ui::history
