// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/SpanLoader.h"

#include "record/ReadingStore.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <set>
#include <tuple>
#include <utility>

namespace ui::history {
namespace {

std::chrono::hours LengthOf(SpanLoader::Span span)
{
    return span == SpanLoader::Span::Week ? std::chrono::hours(24 * 7) : std::chrono::hours(24);
}

} // namespace

SpanLoader::SpanLoader(const readings::ReadingRecord& run, std::string recordFile)
    : run_(run), recordFile_(std::move(recordFile))
{
}

SpanLoader::~SpanLoader() = default;

void SpanLoader::Load(Span span)
{
    const std::uint64_t request = ++requests_;
    if (span == Span::SinceStart || recordFile_.empty()) {
        Show(Span::SinceStart, nullptr);
        return;
    }
    const auto to = std::chrono::system_clock::now() + std::chrono::seconds(1);
    const auto from = to - LengthOf(span);
    // Read and put together on a worker thread: a week is some 400 000
    // readings, more with a logger beside the window. Every reading the disk
    // holds is shown, a logger's taken while this window runs too; this
    // run's readings also come from memory, which holds them where the disk
    // did not take them (yet).
    QPointer<SpanLoader> self(this);
    const std::string file = recordFile_;
    std::vector<readings::RecordedReading> ours(run_.Entries().begin(), run_.Entries().end());
    const std::size_t limit = limit_;
    QThreadPool::globalInstance()->start(
        [self, file, from, to, span, request, limit, ours = std::move(ours)] {
            std::vector<readings::RecordedReading> readings;
            try {
                const record::ReadingStore store(file, record::ReadingStore::Access::ReadOnly);
                readings = store.Between(from, to, limit);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "plostera: %s: %s\n", file.c_str(), error.what());
            }
            const bool cut = readings.size() >= limit;
            // A cut span begins with its first reading read, for this run's too.
            const auto shownFrom = cut && !readings.empty() ? readings.front().time : from;
            auto read = std::make_shared<SpanRead>(SpanRead{JoinedSpan(shownFrom, std::move(readings), ours),
                                                            cut, ours.empty() ? from : ours.back().time});
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, span, request, read] {
                    if (self != nullptr && request == self->requests_) {
                        self->Show(span, read);
                    }
                },
                Qt::QueuedConnection);
        });
}

std::unique_ptr<readings::ReadingRecord>
SpanLoader::JoinedSpan(std::chrono::system_clock::time_point from,
                       std::vector<readings::RecordedReading> disk,
                       const std::vector<readings::RecordedReading>& ours)
{
    // A reading of this run that reached the disk is there with its time to
    // the millisecond, its port and its value.
    const auto key = [](const readings::RecordedReading& entry) {
        return std::make_tuple(std::chrono::time_point_cast<std::chrono::milliseconds>(entry.time),
                               entry.port, entry.reading.hz);
    };
    std::set<decltype(key(ours.front()))> onDisk;
    const auto started = ours.empty() ? std::chrono::system_clock::time_point::max() : ours.front().time;
    for (const readings::RecordedReading& entry : disk) {
        if (entry.time >= std::chrono::time_point_cast<std::chrono::milliseconds>(started)) {
            onDisk.insert(key(entry));
        }
    }
    for (const readings::RecordedReading& entry : ours) {
        if (entry.time >= from && onDisk.count(key(entry)) == 0) {
            disk.push_back(entry);
        }
    }
    std::stable_sort(disk.begin(), disk.end(),
                     [](const readings::RecordedReading& a, const readings::RecordedReading& b) {
                         return a.time < b.time;
                     });
    auto joined =
        std::make_unique<readings::ReadingRecord>(from, disk.size() + readings::ReadingRecord::kCapacity);
    for (readings::RecordedReading& entry : disk) {
        joined->Add(std::move(entry));
    }
    return joined;
}

void SpanLoader::Show(Span span, const std::shared_ptr<SpanRead>& read)
{
    span_ = span;
    cutFrom_.reset();
    if (read == nullptr) {
        past_.reset();
    } else {
        past_ = std::move(read->record);
        // What came in while the span was read.
        for (const readings::RecordedReading& entry : run_.Entries()) {
            if (entry.time > read->upTo) {
                past_->Add(entry);
            }
        }
        if (read->cut && !past_->Entries().empty()) {
            cutFrom_ = past_->Entries().front().time;
        }
    }
    emit Loaded();
}

void SpanLoader::Add(const readings::RecordedReading& entry)
{
    if (past_) {
        past_->Add(entry);
    }
}

void SpanLoader::RestartStatistics(std::chrono::system_clock::time_point from)
{
    if (past_) {
        past_->RestartStatistics(from);
    }
}

} // namespace ui::history
