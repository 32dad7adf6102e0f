// The system proxy's look-up worker: stopping it releases whoever waits for
// a look-up, joins the thread once the look-up in progress returns, and
// turns every later look-up into a failed one (so the manual proxy applies).
// The source is a fake whose look-up blocks until the test releases it.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "net/system_proxy.h"
#include "util/stop_token.h"

namespace {

using net::AutoProxyAnswer;
using net::ProxyDecision;
using net::ProxyMode;
using net::ProxySettings;
using net::ProxySource;
using net::SystemProxy;

// Auto-detection on, with a manual proxy to fall back on: a failed look-up
// gives "manual", an answered one "auto-detect".
class BlockingSource : public ProxySource {
 public:
  ProxySettings ReadSettings() override {
    ProxySettings settings;
    settings.autoDetect = true;
    settings.proxy = "manual.example:3128";
    return settings;
  }
  AutoProxyAnswer ResolveAutoProxy(const std::string&, const ProxySettings&) override {
    ++started;
    entered.RequestStop();
    release.WaitFor(INFINITE);
    ++returned;
    AutoProxyAnswer answer;
    answer.resolved = true;
    answer.proxy = "script.example:8080";
    return answer;
  }

  std::atomic<int> started{0};
  std::atomic<int> returned{0};
  Utils::StopToken entered;  // set once a look-up runs
  Utils::StopToken release;  // lets every look-up return
};

std::string Decide(SystemProxy& proxy, const std::string& url) {
  ProxyDecision decision;
  EXPECT_TRUE(proxy.For(url, nullptr, decision));
  return decision.mode == ProxyMode::kProxy ? decision.proxyUrl : std::string();
}

TEST(ProxyWorkerTest, AnsweredLookUpIsKeptAndAskedOnce) {
  auto source = std::make_shared<BlockingSource>();
  source->release.RequestStop();
  SystemProxy proxy(source);
  EXPECT_EQ("http://script.example:8080", Decide(proxy, "https://a.example/x"));
  EXPECT_EQ("http://script.example:8080", Decide(proxy, "https://a.example/y"));
  EXPECT_EQ(1, source->started.load());
}

// A request that may not start a look-up (the end of a run) gets the
// manual proxy at once and starts none; that answer is not kept, so a later
// request still makes the look-up. One under way is waited for.
TEST(ProxyWorkerTest, ARequestThatMayNotStartALookUpStartsNone) {
  auto source = std::make_shared<BlockingSource>();
  source->release.RequestStop();
  SystemProxy proxy(source);
  ProxyDecision decision;
  EXPECT_TRUE(proxy.For("https://a.example/", nullptr, decision, false));
  EXPECT_EQ("http://manual.example:3128", decision.proxyUrl);
  EXPECT_EQ(0, source->started.load());
  EXPECT_EQ("http://script.example:8080", Decide(proxy, "https://a.example/"));
  EXPECT_EQ(1, source->started.load());
  EXPECT_TRUE(proxy.For("https://a.example/", nullptr, decision, false));
  EXPECT_EQ("http://script.example:8080", decision.proxyUrl);
}

TEST(ProxyWorkerTest, StopReleasesTheWaiterAndJoinsAfterTheLookUpReturns) {
  auto source = std::make_shared<BlockingSource>();
  SystemProxy proxy(source);
  // Waits without a cancel callback: only the stop can end its wait.
  auto waiter = std::async(std::launch::async, [&] { return Decide(proxy, "https://a.example/"); });
  if (!source->entered.WaitFor(60000)) {
    source->release.RequestStop();  // lets the waiter and the worker end
    FAIL() << "no look-up started";
  }

  auto stopper = std::async(std::launch::async, [&] { proxy.Stop(); });
  // The waiter returns with the manual proxy while the look-up still blocks.
  EXPECT_EQ("http://manual.example:3128", waiter.get());
  EXPECT_EQ(0, source->returned.load());

  source->release.RequestStop();
  stopper.get();
  // Joined: the look-up has returned and no thread of the proxy runs in the
  // source any more.
  EXPECT_EQ(1, source->returned.load());

  // After the stop no look-up starts; the manual proxy applies at once.
  EXPECT_EQ("http://manual.example:3128", Decide(proxy, "https://b.example/"));
  EXPECT_EQ(1, source->started.load());
  proxy.Stop();  // a second stop changes nothing
}

TEST(ProxyWorkerTest, DestructorJoinsTheWorker) {
  auto source = std::make_shared<BlockingSource>();
  std::thread releaser;
  {
    SystemProxy proxy(source);
    std::atomic<bool> cancel{false};
    auto waiter = std::async(std::launch::async, [&] {
      ProxyDecision decision;
      return proxy.For("https://a.example/", [&] { return cancel.load(); }, decision);
    });
    if (!source->entered.WaitFor(60000)) {
      source->release.RequestStop();
      FAIL() << "no look-up started";
    }
    // A cancelled waiter leaves the look-up running.
    cancel = true;
    EXPECT_FALSE(waiter.get());
    releaser = std::thread([&] { source->release.RequestStop(); });
  }  // the destructor waits for the look-up
  releaser.join();
  EXPECT_EQ(1, source->returned.load());
}

}  // namespace
