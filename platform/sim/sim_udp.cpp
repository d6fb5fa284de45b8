// The simulated UDP network: scripted NTP servers that answer each request
// with datagrams after given delays, on the sim's monotonic clock, and waits
// during which the message loop runs once every slice.
#include <algorithm>
#include <deque>

#include "platform/precise_clock.h"
#include "platform/sim/sim_internal.h"
#include "platform/udp.h"

namespace zv::sim {

namespace {
struct Pending {
  std::int64_t dueMs;
  UdpReply reply;
};
struct Link {
  std::vector<std::string> addresses;
  std::vector<Pending> pending;  // in order of arrival
};

std::map<std::string, UdpServer> g_udpServers;
std::map<std::uintptr_t, Link> g_links;
std::vector<UdpSent> g_requests;
std::deque<std::uint64_t> g_nonces;
std::uint64_t g_nonceState = 0;
bool g_failSend = false;
std::uintptr_t g_nextLink = 1;
}  // namespace

namespace detail {
void ResetUdp() {
  g_udpServers.clear();
  g_links.clear();
  g_requests.clear();
  g_nonces.clear();
  g_nonceState = 0;
  g_failSend = false;
  g_nextLink = 1;
}
}  // namespace detail

void SetUdpServer(const std::string& host, UdpServer server) { g_udpServers[host] = std::move(server); }
void FailUdpSend(bool fail) { g_failSend = fail; }
int OpenUdpLinks() { return static_cast<int>(g_links.size()); }
const std::vector<UdpSent>& UdpRequests() { return g_requests; }
void QueueNonces(std::vector<std::uint64_t> nonces) { g_nonces.assign(nonces.begin(), nonces.end()); }

namespace detail {
bool HasUdpServer(const std::string& address) { return g_udpServers.count(address) != 0; }
}  // namespace detail

}  // namespace zv::sim

namespace zv::plat {

using sim::detail::Record;

WaitEnd OpenUdpLink(NetSession session, const std::vector<HostAddress>& addresses,
                    std::uint32_t, KeepWaiting, UdpLink* link) {
  *link = 0;
  if (session == 0 || addresses.empty()) {
    Record("OpenUdpLink -> failed");
    return WaitEnd::Failed;
  }
  const UdpLink h = sim::g_nextLink++;
  sim::Link& l = sim::g_links[h];
  std::string list;
  for (const HostAddress& a : addresses) {
    l.addresses.push_back(a.text);
    list += (list.empty() ? "" : ",") + a.text;
  }
  *link = h;
  Record("OpenUdpLink " + list + " -> " + std::to_string(h));
  return WaitEnd::Done;
}

bool SendDatagram(UdpLink link, std::size_t address, const std::string& bytes,
                  std::int64_t* sent100ns, std::int64_t* sentMs) {
  auto it = sim::g_links.find(link);
  if (it == sim::g_links.end() || sim::g_failSend || address >= it->second.addresses.size()) {
    Record("SendDatagram " + std::to_string(link) + " -> failed");
    return false;
  }
  const std::string& to = it->second.addresses[address];
  *sent100ns = sim::UtcNow100ns();
  *sentMs = sim::MonotonicNow();
  sim::g_requests.push_back({to, *sentMs, bytes});
  Record("SendDatagram " + std::to_string(link) + " " + to + " " + std::to_string(bytes.size()));
  const auto server = sim::g_udpServers.find(to);
  if (server == sim::g_udpServers.end()) return true;  // nobody there: silence
  for (auto& reply : server->second(bytes)) {
    if (reply.fromAddress.empty()) reply.fromAddress = to;
    it->second.pending.push_back({*sentMs + reply.delayMs, reply});
  }
  std::stable_sort(it->second.pending.begin(), it->second.pending.end(),
                   [](const sim::Pending& a, const sim::Pending& b) { return a.dueMs < b.dueMs; });
  return true;
}

WaitEnd ReceiveDatagram(UdpLink link, std::uint32_t timeoutMs, KeepWaiting keepWaiting,
                        Datagram* got) {
  auto it = sim::g_links.find(link);
  if (it == sim::g_links.end()) return WaitEnd::Failed;
  const std::int64_t start = sim::MonotonicNow();
  const std::int64_t due = it->second.pending.empty() ? -1 : it->second.pending.front().dueMs;
  switch (sim::detail::WaitUntil(due, start + timeoutMs, keepWaiting)) {
    case sim::detail::Waited::GaveUp:
      Record("ReceiveDatagram " + std::to_string(link) + " -> given up");
      return WaitEnd::GaveUp;
    case sim::detail::Waited::TimedOut:
      Record("ReceiveDatagram " + std::to_string(link) + " -> timed out");
      return WaitEnd::Failed;
    case sim::detail::Waited::Due:
      break;
  }
  const sim::Pending p = it->second.pending.front();
  it->second.pending.erase(it->second.pending.begin());
  got->bytes = p.reply.bytes.substr(0, 512);
  got->fromAddress = p.reply.fromAddress;
  got->fromServerPort = p.reply.fromServerPort;
  got->refused = p.reply.refused;
  if (got->refused) got->bytes.clear();
  got->arrivedMs = p.dueMs;
  // Stamped as it came, even when a handler let time pass after that.
  got->arrived100ns = sim::UtcNow100ns() - (sim::MonotonicNow() - p.dueMs) * 10000;
  Record("ReceiveDatagram " + std::to_string(link) + " -> " + std::to_string(got->bytes.size()));
  return WaitEnd::Done;
}

void CloseUdpLink(UdpLink link) {
  Record("CloseUdpLink " + std::to_string(link));
  sim::g_links.erase(link);
}

WaitEnd PauseLive(std::uint32_t ms, KeepWaiting keepWaiting) {
  const std::int64_t start = sim::MonotonicNow();
  return sim::detail::WaitUntil(-1, start + ms, keepWaiting) == sim::detail::Waited::GaveUp ? WaitEnd::GaveUp
                                                                            : WaitEnd::Done;
}

std::uint64_t RandomNonce64() {
  if (!sim::g_nonces.empty()) {
    const std::uint64_t n = sim::g_nonces.front();
    sim::g_nonces.pop_front();
    return n;
  }
  // splitmix64: distinct, well-spread values, the same in every run.
  std::uint64_t z = (sim::g_nonceState += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

}  // namespace zv::plat
