// Events and the network verdict reach the window as posted messages, in
// order, and are handled on the thread that pumps the window's messages.
#include "flow/installer_messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/fake_system_facts.h"

namespace {

// What the receiver saw, in arrival order; the window procedure appends to it.
struct Received {
  std::vector<InstallerEventRecord> events;
  std::vector<int32_t> verdicts;
};

// Finds Received through GWLP_USERDATA; messages handled before that pointer is set get the
// default handling.
LRESULT CALLBACK ReceiverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* received = reinterpret_cast<Received*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (received && message == WM_INSTALLER_EVENT) {
    // The record returned from lParam is owned here and freed when the handler returns, after its
    // copy is kept.
    std::unique_ptr<InstallerEventRecord> record = TakeInstallerEvent(lParam);
    if (record) received->events.push_back(*record);
    return 0;
  }
  if (received && message == WM_NETWORK_VERDICT) {
    // The verdict travels in wParam alone.
    received->verdicts.push_back(static_cast<int32_t>(wParam));
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A message-only window that collects what arrives.
class Receiver {
 public:
  Receiver() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ReceiverProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuillonTestReceiver";
    RegisterClassW(&wc);
    // HWND_MESSAGE makes a message-only window: never shown, yet it receives messages posted to it
    // on the creating thread.
    window = CreateWindowW(L"QuillonTestReceiver", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           wc.hInstance, nullptr);
    // Only after this do the handlers above start recording.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&received));
  }
  ~Receiver() {
    if (window) DestroyWindow(window);
  }
  // Pumps until the condition holds (60 s at most).
  template <typename Condition>
  bool PumpUntil(Condition condition,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(60000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // Dispatches every queued message of this thread, then sleeps 5 ms; the final condition value
    // lets callers tell a time-out from success.
    while (!condition() && std::chrono::steady_clock::now() < end) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
  }

  HWND window = nullptr;
  Received received;
};

TEST(InstallerMessages, EventsFromAWorkerArriveInOrderOnTheWindowsThread) {
  Receiver receiver;
  ASSERT_NE(receiver.window, nullptr);
  // The worker posts and finishes before any pumping, so delivery and order rest on the message
  // queue alone.
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i) PostInstallerEvent(receiver.window, 1002, i, L"");
    PostInstallerEvent(receiver.window, 3000, 0, L"D:\\Apps\\Quillon");
    // A null text arrives as an empty string, and the trailing argument comes back as
    // networkVerdict.
    PostInstallerEvent(receiver.window, 1004, 28, nullptr, 131074);  // with the sender's verdict
  });
  worker.join();
  // Nothing is handled before the window's thread pumps.
  EXPECT_TRUE(receiver.received.events.empty());
  // 202 = 200 progress events + the path event + the failure event.
  ASSERT_TRUE(receiver.PumpUntil([&] { return receiver.received.events.size() == 202; }));
  for (int i = 0; i < 200; ++i) EXPECT_EQ(receiver.received.events[i].value, static_cast<double>(i));
  EXPECT_EQ(receiver.received.events[200].text, L"D:\\Apps\\Quillon");
  EXPECT_EQ(receiver.received.events[201].code, 1004);
  EXPECT_EQ(receiver.received.events[201].text, L"");
  EXPECT_EQ(receiver.received.events[201].networkVerdict, 131074);

  // An lParam of 0 holds no record.
  EXPECT_EQ(TakeInstallerEvent(0), nullptr);
  DestroyWindow(receiver.window);
  const HWND gone = receiver.window;
  receiver.window = nullptr;
  // Posting to a destroyed window reports failure, so the sender knows the event was not queued.
  EXPECT_FALSE(PostInstallerEvent(gone, 1002, 0.5, L""));
}

// Records which thread ran the network query.
class ThreadRecordingFacts : public quillon_test::FakeSystemFacts {
 public:
  Utils::NetworkStatus QueryNetwork() override {
    queryThread = GetCurrentThreadId();
    return network;
  }
  DWORD queryThread = 0;
};

TEST(InstallerMessages, NetworkVerdictIsPostedFromItsOwnThread) {
  ThreadRecordingFacts facts;
  facts.network.managerCreated = true;
  // For this status the posted verdict is 65536, which IsNetworkUsable refuses because its high
  // half is set.
  facts.network.connectivity = 0;  // disconnected
  Utils::ScopedSystemFacts scoped(facts);
  Receiver receiver;
  {
    NetworkCheck check(receiver.window);
    ASSERT_TRUE(check.IsRunning());
    ASSERT_TRUE(receiver.PumpUntil([&] { return !receiver.received.verdicts.empty(); }));
    // The query ran on the check's own thread, not on the test's.
    EXPECT_EQ(facts.queryThread, check.ThreadId());
  }
  // Read after the check has been destroyed at the end of the block, so no later query can change
  // the recorded id.
  EXPECT_NE(facts.queryThread, GetCurrentThreadId());
  EXPECT_EQ(receiver.received.verdicts, std::vector<int32_t>{65536});
}

// A check stopped while its probe runs (a newer check, the window's end)
// posts nothing.
TEST(InstallerMessages, AStoppedNetworkCheckPostsNoVerdict) {
  // Blocks inside the query until the test releases it, so Stop can arrive while the probe is
  // running.
  struct SlowFacts : quillon_test::FakeSystemFacts {
    Utils::NetworkStatus QueryNetwork() override {
      entered.set_value();
      release.wait();
      return network;
    }
    std::promise<void> entered;
    std::shared_future<void> release;
  } facts;
  std::promise<void> release;
  facts.release = release.get_future().share();
  std::future<void> entered = facts.entered.get_future();
  Utils::ScopedSystemFacts scoped(facts);
  Receiver receiver;
  auto check = std::make_unique<NetworkCheck>(receiver.window);
  ASSERT_TRUE(check->IsRunning());
  // Waits until the probe is inside QueryNetwork before stopping it.
  ASSERT_EQ(std::future_status::ready, entered.wait_for(std::chrono::seconds(30)));
  check->Stop();
  // The probe now returns a status, but the check was already stopped, so nothing may be posted.
  release.set_value();
  check.reset();  // joins
  // Pumps for 300 ms so any stray verdict would arrive before checking that none did.
  receiver.PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(receiver.received.verdicts.empty());
}

}  // namespace
