/*
 * Keeps finished record texts in a bounded deque shared by every caller, sends them as JSON-array
 * batches through a BatchSender, and saves what is left to a file with one record per line. The
 * file is merged into the head of the queue once, by the first Flush, FlushAll or Shutdown, and
 * only Shutdown rewrites it. m_QueueLock guards the queue and both flags. m_FlushLock lets one
 * flush at a time take, send and requeue its batch.
 */
#include "telemetry/sdk/record_consumer.h"

#include <windows.h>
#include <io.h>

#include <cstdio>
#include <exception>

#include "telemetry/sdk/record_rules.h"
#include "util/scoped_resource.h"

namespace analytics {
namespace {

class CollectorSender final : public BatchSender {
 public:
  explicit CollectorSender(const std::string& url) : m_Sender(url) {}
  bool Send(const std::string& json) override { return m_Sender.Send(json); }

 private:
  HttpSender m_Sender;
};

// Blank or cut-off lines in the data file fail this test and are skipped when loading.
bool IsRecordLine(const std::string& line) {
  return !line.empty() && line.front() == '{' && line.back() == '}';
}

std::string ReadWholeFile(const std::wstring& path) {
  std::string content;
  Utils::ScopedFile file(_wfopen(path.c_str(), L"rb"));
  if (!file) return content;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file.Get())) > 0) content.append(buffer, got);
  return content;
}

}  // namespace

RecordConsumer::RecordConsumer(const std::string& serverUrl, std::wstring dataFilePath)
    : RecordConsumer(std::make_unique<CollectorSender>(serverUrl), std::move(dataFilePath)) {}

RecordConsumer::RecordConsumer(std::unique_ptr<BatchSender> sender, std::wstring dataFilePath)
    : m_DataFilePath(std::move(dataFilePath)), m_Sender(std::move(sender)) {}

RecordConsumer::~RecordConsumer() { Shutdown(); }

void RecordConsumer::Add(const utils::ObjectNode& record) { AddText(ToJson(record)); }

void RecordConsumer::AddText(std::string recordText) {
  std::lock_guard<std::recursive_mutex> lock(m_QueueLock);
  m_Records.push_back(std::move(recordText));
  // Keeps the newest 1024: adding the 1025th record drops the front one, which is the oldest.
  if (m_Records.size() > kQueueLimit) m_Records.pop_front();
}

void RecordConsumer::LoadLocked() {
  if (!m_LoadPending) return;
  m_LoadPending = false;
  // The flag is cleared before these checks, so a full queue or an empty path still counts as
  // loaded and the file is never read later.
  if (m_DataFilePath.empty() || m_Records.size() >= kQueueLimit) return;
  const size_t room = kQueueLimit - m_Records.size();
  const std::string content = ReadWholeFile(m_DataFilePath);
  std::deque<std::string> loaded;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (IsRecordLine(line)) {
      loaded.push_back(std::move(line));
      if (loaded.size() > room) loaded.pop_front();
    }
    start = end + 1;
  }
  // File records go before those added in this run, because they are older.
  m_Records.insert(m_Records.begin(), loaded.begin(), loaded.end());
}

bool RecordConsumer::Flush() {
  // Held across the send so that concurrent flushes cannot reorder batches when a failed one is
  // put back.
  std::lock_guard<std::recursive_mutex> flushLock(m_FlushLock);
  std::vector<std::string> batch;
  {
    std::lock_guard<std::recursive_mutex> lock(m_QueueLock);
    LoadLocked();
    const size_t n = std::min(m_Records.size(), kBatchRecords);
    if (n == 0) return true;
    batch.assign(m_Records.begin(), m_Records.begin() + n);
    m_Records.erase(m_Records.begin(), m_Records.begin() + n);
  }
  std::string json = "[";
  for (size_t i = 0; i < batch.size(); ++i) {
    if (i) json += ',';
    json += batch[i];
  }
  json += ']';
  bool ok = false;
  try {
    ok = m_Sender && m_Sender->Send(json);
  } catch (const std::exception& e) {
    WriteDiagnostic(std::string("Exception when flush failed: (") + e.what() + ") ");
    ok = false;
  }
  if (!ok) {
    std::lock_guard<std::recursive_mutex> lock(m_QueueLock);
    // Records added during the send may have filled the queue. With 1010 queued, room is 14, and
    // only the last 14 of a 30-record batch go back.
    const size_t room = kQueueLimit > m_Records.size() ? kQueueLimit - m_Records.size() : 0;
    const size_t keep = std::min(room, batch.size());
    m_Records.insert(m_Records.begin(), batch.end() - keep, batch.end());
  }
  return ok;
}

bool RecordConsumer::FlushAll() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_QueueLock);
    LoadLocked();
  }
  for (;;) {
    {
      std::lock_guard<std::recursive_mutex> lock(m_QueueLock);
      if (m_Records.empty()) return true;
    }
    // A failed batch stops the loop at once, so an unreachable collector costs one attempt rather
    // than one per batch.
    if (!Flush()) return false;
  }
}

void RecordConsumer::Shutdown() {
  std::lock_guard<std::recursive_mutex> lock(m_QueueLock);
  if (m_ShutDown) return;
  m_ShutDown = true;
  // Loading first brings the file's unsent records into the queue before the file is replaced, so
  // they are not lost.
  LoadLocked();
  StoreLocked();
}

void RecordConsumer::StoreLocked() {
  if (m_DataFilePath.empty()) return;
  if (m_Records.empty()) {
    // Everything loaded has been sent: nothing may be sent twice next time.
    ::DeleteFileW(m_DataFilePath.c_str());
    return;
  }
  const std::wstring temporary = m_DataFilePath + L".tmp";
  {
    Utils::ScopedFile file(_wfopen(temporary.c_str(), L"wb"));
    if (!file) return;
    bool written = true;
    for (const std::string& record : m_Records) {
      written = written &&
                std::fwrite(record.data(), 1, record.size(), file.Get()) == record.size() &&
                std::fputc('\n', file.Get()) != EOF;
    }
    // _commit forces the data to disk before the rename, so the file that replaces the old one is
    // complete.
    written = written && std::fflush(file.Get()) == 0 && _commit(_fileno(file.Get())) == 0;
    if (!written) {
      file.Reset();
      ::DeleteFileW(temporary.c_str());
      return;
    }
  }
  // The rename replaces the old file in one step. On failure the old file stays and the temporary
  // file is removed.
  if (!::MoveFileExW(temporary.c_str(), m_DataFilePath.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ::DeleteFileW(temporary.c_str());
  }
}

std::vector<std::string> RecordConsumer::QueuedRecords() const {
  std::lock_guard<std::recursive_mutex> lock(m_QueueLock);
  return {m_Records.begin(), m_Records.end()};
}

}  // namespace analytics
