// The daytime fetch: URL and agent, the one read into a blank buffer, closing.
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/sim.h"
#include "sync/daytime_fetch.h"
#include "sync/daytime_reply.h"

namespace zv {
namespace {

const std::string kLine = "60284 23-12-06 21:07:45 00 0 0 812.3 UTC(NIST) *";

TEST(DaytimeFetch, ReadsOneBlockIntoABlankBufferAndClosesUrlFirst) {
  sim::Reset();
  sim::SetServer("time.example", {kLine, false});
  std::string reply;
  {
    FetchHandles h;
    ASSERT_TRUE(h.OpenInternet());
    ASSERT_TRUE(h.OpenUrl("time.example"));
    reply = h.ReadReply();
    EXPECT_EQ(sim::OpenInetHandles(), 2);
    h.Close();
    EXPECT_EQ(sim::OpenInetHandles(), 0);
  }
  ASSERT_EQ(reply.size(), 2048u);
  EXPECT_EQ(reply, kLine + std::string(2000, ' '));
  EXPECT_EQ(sim::OpenedUrls(), std::vector<std::string>{"http://time.example:13/"});
  EXPECT_EQ(sim::LogWith("InternetOpenA"), std::vector<std::string>{"InternetOpenA Zavavizu -> 1"});
  EXPECT_EQ(sim::LogWith("InternetReadFile"),
            std::vector<std::string>{"InternetReadFile 2 2048 -> 48"});
  EXPECT_EQ(sim::LogWith("InternetCloseHandle"),
            (std::vector<std::string>{"InternetCloseHandle 2", "InternetCloseHandle 1"}));
}

TEST(DaytimeFetch, LongRepliesAreCutAndFailedReadsLeaveBlanks) {
  sim::Reset();
  sim::SetServer("long.example", {std::string(5000, 'x'), false});
  sim::SetServer("mute.example", {"", false});
  sim::SetServer("broken.example", {kLine, true});
  struct Case {
    const char* host;
    std::string expected;
  };
  const Case cases[] = {{"long.example", std::string(2048, 'x')},
                        {"mute.example", std::string(2048, ' ')},
                        {"broken.example", std::string(2048, ' ')}};
  for (const Case& c : cases) {
    FetchHandles h;
    ASSERT_TRUE(h.OpenInternet());
    ASSERT_TRUE(h.OpenUrl(c.host));
    EXPECT_EQ(h.ReadReply(), c.expected) << c.host;
  }
  EXPECT_EQ(sim::OpenInetHandles(), 0);  // the holder closes what is left
  EXPECT_EQ(sim::LogWith("InternetReadFile").size(), 3u);
}

TEST(DaytimeFetch, FailedOpensReportNoHandle) {
  sim::Reset();
  FetchHandles h;
  ASSERT_TRUE(h.OpenInternet());
  EXPECT_FALSE(h.OpenUrl("unknown.example"));
  h.Close();
  EXPECT_EQ(sim::LogWith("InternetCloseHandle"), std::vector<std::string>{"InternetCloseHandle 1"});
  sim::FailInternetOpen(true);
  FetchHandles none;
  EXPECT_FALSE(none.OpenInternet());
  none.Close();
  EXPECT_EQ(sim::LogWith("InternetCloseHandle").size(), 1u);
}

}  // namespace
}  // namespace zv
