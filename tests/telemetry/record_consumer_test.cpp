// The record queue: its limit, batches, the put-back of a failed batch and
// the file of unsent records.
#include "telemetry/sdk/record_consumer.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using analytics::RecordConsumer;

class FakeSender : public analytics::BatchSender {
 public:
  // Records each batch, runs `during` while the batch is "in flight" so a test can add records
  // mid-send, and returns `succeed`.
  bool Send(const std::string& json) override {
    sent.push_back(json);
    if (during) during();
    return succeed;
  }
  std::vector<std::string> sent;
  bool succeed = true;
  std::function<void()> during;
};

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string Record(int n) { return "{\"n\":" + std::to_string(n) + "}"; }

std::string ReadFile(const std::wstring& path) {
  std::string content;
  FILE* f = _wfopen(path.c_str(), L"rb");
  // The "<missing>" result lets a test assert that a file does not exist.
  if (!f) return "<missing>";
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), f)) > 0) content.append(buffer, got);
  fclose(f);
  return content;
}

void WriteFile(const std::wstring& path, const std::string& content) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  ASSERT_NE(nullptr, f);
  fwrite(content.data(), 1, content.size(), f);
  fclose(f);
}

struct Consumer {
  explicit Consumer(std::wstring path = L"") {
    auto owned = std::make_unique<FakeSender>();
    // The raw pointer stays valid only as long as the RecordConsumer that owns the sender.
    sender = owned.get();
    consumer = std::make_unique<RecordConsumer>(std::move(owned), std::move(path));
  }
  FakeSender* sender;
  std::unique_ptr<RecordConsumer> consumer;
};

TEST(RecordConsumerTest, KeepsTheNewest1024Records) {
  Consumer c;
  // 1025 records against a limit of 1024: the oldest, record 0, is dropped, so the queue runs from
  // 1 to 1024.
  for (int i = 0; i < 1025; ++i) c.consumer->AddText(Record(i));
  const auto queued = c.consumer->QueuedRecords();
  ASSERT_EQ(1024u, queued.size());
  EXPECT_EQ(Record(1), queued.front());
  EXPECT_EQ(Record(1024), queued.back());
}

TEST(RecordConsumerTest, BatchesOf30JoinedWithoutSpaces) {
  Consumer c;
  for (int i = 0; i < 31; ++i) c.consumer->AddText(Record(i));
  // Flush sends one batch of at most 30 and leaves the 31st record queued. FlushAll, below, sends
  // 30 and then 1.
  ASSERT_TRUE(c.consumer->Flush());
  ASSERT_EQ(1u, c.sender->sent.size());
  EXPECT_EQ(1u, c.consumer->QueuedRecords().size());

  Consumer all;
  for (int i = 0; i < 31; ++i) all.consumer->AddText(Record(i));
  ASSERT_TRUE(all.consumer->FlushAll());
  ASSERT_EQ(2u, all.sender->sent.size());
  EXPECT_EQ("[{\"n\":30}]", all.sender->sent[1]);
  EXPECT_PRED2(StartsWith, all.sender->sent[0], "[{\"n\":0},{\"n\":1},{");
  EXPECT_TRUE(all.consumer->QueuedRecords().empty());
  EXPECT_TRUE(all.consumer->FlushAll());  // empty queue: nothing sent
  EXPECT_EQ(2u, all.sender->sent.size());
}

TEST(RecordConsumerTest, FailedBatchGoesBackAsFarAsRoomAllows) {
  Consumer c;
  for (int i = 0; i < 30; ++i) c.consumer->AddText(Record(i));
  c.sender->succeed = false;
  // 1000 records arrive while the batch is on its way.
  c.sender->during = [&] {
    for (int i = 100; i < 1100; ++i) c.consumer->AddText(Record(i));
  };
  EXPECT_FALSE(c.consumer->FlushAll());
  const auto queued = c.consumer->QueuedRecords();
  ASSERT_EQ(1024u, queued.size());
  for (int i = 0; i < 24; ++i) EXPECT_EQ(Record(6 + i), queued[i]);
  EXPECT_EQ(Record(100), queued[24]);
  EXPECT_EQ(1u, c.sender->sent.size());  // FlushAll stops at the first failure
}

TEST(RecordConsumerTest, DataFileIsReadOnceAndReplacedOnlyAtShutdown) {
  quillon_test::TempDir dir;
  const std::wstring path = dir.Path() + L"records.txt";
  // Only the two complete objects must be loaded. The blank line, the plain text and the truncated
  // object are skipped, and CRLF line ends are accepted.
  const std::string original = "{\"a\":1}\n\nplain words\r\n{\"b\":2}\r\n{broken\n";
  WriteFile(path, original);
  Consumer c(path);
  c.consumer->AddText(Record(7));
  c.sender->succeed = false;
  EXPECT_FALSE(c.consumer->Flush());
  // The file's records go ahead of the records queued in this run.
  EXPECT_EQ("[{\"a\":1},{\"b\":2},{\"n\":7}]", c.sender->sent[0]);
  // A kill now would lose nothing: the file is as it was.
  EXPECT_EQ(original, ReadFile(path));
  c.consumer->AddText(Record(8));
  // Shutdown rewrites the file with everything still queued and leaves no .tmp file behind.
  c.consumer->Shutdown();
  EXPECT_EQ("{\"a\":1}\n{\"b\":2}\n{\"n\":7}\n{\"n\":8}\n", ReadFile(path));
  EXPECT_EQ("<missing>", ReadFile(path + L".tmp"));

  // The next run sends what the last one kept, then keeps nothing.
  Consumer next(path);
  EXPECT_TRUE(next.consumer->FlushAll());
  EXPECT_EQ("[{\"a\":1},{\"b\":2},{\"n\":7},{\"n\":8}]", next.sender->sent[0]);
  // Destroying the consumer with an empty queue removes the file.
  next.consumer.reset();
  EXPECT_EQ("<missing>", ReadFile(path));
}

TEST(RecordConsumerTest, LoadKeepsTheNewestLinesThatFit) {
  quillon_test::TempDir dir;
  const std::wstring path = dir.Path() + L"records.txt";
  std::string lines;
  for (int i = 0; i < 10; ++i) lines += Record(i) + "\n";
  WriteFile(path, lines);
  Consumer c(path);
  // 1020 records fill all but four of the 1024 slots before the first Flush reads the file.
  for (int i = 100; i < 1120; ++i) c.consumer->AddText(Record(i));
  c.sender->succeed = false;
  c.consumer->Flush();
  c.sender->succeed = true;
  // Room for 4 at load time: lines 6..9 ahead of the queued records.
  EXPECT_PRED2(StartsWith, c.sender->sent[0],
               "[{\"n\":6},{\"n\":7},{\"n\":8},{\"n\":9},{\"n\":100}");
}

TEST(RecordConsumerTest, UnicodeDataFolder) {
  quillon_test::TempDir dir;
  const std::wstring folder = dir.Path() + L"\u6570\u636e\u0416";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring path = folder + L"\\records.txt";
  {
    Consumer c(path);
    // The consumer is destroyed at the end of this block, and that writes the queued record into
    // the non-ASCII folder.
    c.consumer->AddText(Record(1));
  }
  EXPECT_EQ("{\"n\":1}\n", ReadFile(path));
}

}  // namespace
