// A scan host that keeps every stream record it is given, beside the logging host's reports.
#pragma once

#include <vector>

#include "extract/stream_record.h"
#include "recording_host.h"

namespace testing_support {

class RecordCollector final : public extract::ScanHost {
 public:
  void sizeKnown(std::int64_t) override {}
  void countReset() override {}
  void streamFound(std::int64_t count) override { found.push_back(count); }
  void streamWritten(std::int64_t) override { ++written; }
  void streamRecorded(const extract::StreamRecord& record) override { records.push_back(record); }
  void finished(std::int64_t) override {}

  std::vector<extract::StreamRecord> records;
  std::vector<std::int64_t> found;
  int written = 0;
};

}  // namespace testing_support
