#pragma once
// The bounded queue of finished record texts, the file of unsent records and
// the batched send. Every operation may be called from any thread; a send
// runs without the queue lock, so records can be added meanwhile.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "telemetry/sdk/http_sender.h"
#include "telemetry/sdk/property_model.h"

namespace analytics {

constexpr size_t kQueueLimit = 1024;
constexpr size_t kBatchRecords = 30;

// Sends one JSON array text; true when the collector took it.
class BatchSender {
 public:
  virtual ~BatchSender() = default;
  virtual bool Send(const std::string& json) = 0;
};

class RecordConsumer {
 public:
  // dataFilePath: the file of unsent records (one JSON text per line); empty
  // keeps nothing between runs. The file is read once, by the first flush or
  // the shutdown, and replaced only at shutdown.
  RecordConsumer(const std::string& serverUrl, std::wstring dataFilePath);
  // For tests: a sender of their own.
  RecordConsumer(std::unique_ptr<BatchSender> sender, std::wstring dataFilePath);
  ~RecordConsumer();
  RecordConsumer(const RecordConsumer&) = delete;
  RecordConsumer& operator=(const RecordConsumer&) = delete;

  // Serialises and enqueues; past 1024 records the oldest is dropped.
  void Add(const utils::ObjectNode& record);
  void AddText(std::string recordText);
  // Sends the oldest 30 records at most; true also when there was nothing to
  // send. A failed batch goes back to the head of the queue as far as room
  // allows (its oldest records are the ones given up).
  bool Flush();
  // Sends batches until the queue is empty (true) or a batch fails (false).
  bool FlushAll();
  // Loads the data file if that has not happened yet, then stores every
  // queued record in it: a temporary file beside it replaces it, so a crash
  // before or during the write leaves the previous file intact. Idempotent;
  // the destructor runs it.
  void Shutdown();

  std::vector<std::string> QueuedRecords() const;

 private:
  void LoadLocked();
  void StoreLocked();

  mutable std::recursive_mutex m_QueueLock;
  std::recursive_mutex m_FlushLock;
  std::deque<std::string> m_Records;
  std::wstring m_DataFilePath;
  bool m_LoadPending = true;
  bool m_ShutDown = false;
  std::unique_ptr<BatchSender> m_Sender;
};

}  // namespace analytics
