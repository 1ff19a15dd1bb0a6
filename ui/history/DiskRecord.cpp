// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/DiskRecord.h"

#include "record/RecordLocation.h"
#include "record/RecordWriter.h"

#include <cstdio>

namespace ui::history {

DiskRecord::DiskRecord()
{
    const auto file = record::RecordLocation::DefaultFile();
    if (!file) {
        none_ = tr("Záznam měření se nevede: není domovská složka (HOME ani XDG_DATA_HOME).");
        std::fprintf(stderr, "plostera: %s\n", none_.toLocal8Bit().constData());
        return;
    }
    file_ = file->string();
    // Told once per problem, from the writer's thread; the history window
    // shows the problem while it lasts.
    writer_ = std::make_unique<record::RecordWriter>(*file, "plostera", [](const std::string& problem) {
        std::fprintf(stderr, "plostera: %s\n", problem.c_str());
    });
}

DiskRecord::~DiskRecord() = default;

void DiskRecord::Add(const readings::RecordedReading& entry)
{
    if (writer_) {
        writer_->Add(entry);
    }
}

void DiskRecord::Flush()
{
    if (writer_) {
        writer_->Flush(record::RecordWriter::kEndWait);
    }
}

void DiskRecord::Finish()
{
    if (writer_) {
        if (const std::string end = writer_->Finish(record::RecordWriter::kEndWait); !end.empty()) {
            std::fprintf(stderr, "plostera: %s\n", end.c_str());
        }
    }
}

void DiskRecord::Close()
{
    writer_.reset();
}

QString DiskRecord::Problem() const
{
    if (!writer_) {
        return none_;
    }
    // The trouble while it lasts, and what the run has lost to it since.
    const std::string problem = writer_->Problem();
    const std::string lost = writer_->LostText();
    return QString::fromStdString(problem.empty() || lost.empty() ? problem + lost : problem + "; " + lost);
}

} // namespace ui::history
