// The simulated network: scripted servers on the sim's monotonic clock,
// counted sessions and connections, and waits during which the message loop
// runs once every slice.
#include <algorithm>
#include <set>

#include "platform/sim/sim_internal.h"

namespace zv::sim {

namespace {
struct Conn {
  Server server;
  std::int64_t acceptedAt;
  std::size_t capacity;
  std::size_t address;  // its index among the addresses it was made to
};

std::map<std::string, Server> g_servers;  // by address
std::map<std::string, std::vector<std::string>> g_hostAddresses;
int g_lookupMs = 0;
bool g_failSession = false;
std::set<std::uintptr_t> g_sessions;
std::map<std::uintptr_t, Conn> g_conns;
std::vector<std::string> g_hosts;
std::vector<ConnectAttempt> g_attempts;
std::uintptr_t g_next = 1;

std::string Id(std::uintptr_t h) { return std::to_string(h); }
}  // namespace

namespace detail {
Waited WaitUntil(std::int64_t due, std::int64_t deadline, plat::KeepWaiting keep) {
  for (;;) {
    const std::int64_t now = MonotonicNow();
    if (due >= 0 && due <= now) return Waited::Due;
    if (now >= deadline) return Waited::TimedOut;
    detail::PumpDuringNetWait();
    if (keep && !keep()) return Waited::GaveUp;
    const std::int64_t after = MonotonicNow();  // a handler may have let time pass
    std::int64_t next = std::min<std::int64_t>(deadline, after + kNetWaitSliceMs);
    if (due >= 0) next = std::min(next, due);
    if (next > after) PassTime(static_cast<int>(next - after));
  }
}

void ResetNet() {
  g_servers.clear();
  g_hostAddresses.clear();
  g_lookupMs = 0;
  g_failSession = false;
  g_sessions.clear();
  g_conns.clear();
  g_hosts.clear();
  g_attempts.clear();
  g_next = 1;
}
}  // namespace detail

void SetServer(const std::string& address, Server server) { g_servers[address] = std::move(server); }
void SetHostAddresses(const std::string& host, std::vector<std::string> addresses) {
  g_hostAddresses[host] = std::move(addresses);
}
void SetLookupMs(int ms) { g_lookupMs = ms; }

namespace detail {
bool HasDaytimeServer(const std::string& address) { return g_servers.count(address) != 0; }
}  // namespace detail
void FailNetSession(bool fail) { g_failSession = fail; }
int OpenNetHandles() { return static_cast<int>(g_sessions.size() + g_conns.size()); }
const std::vector<std::string>& ConnectedHosts() { return g_hosts; }
const std::vector<ConnectAttempt>& ConnectAttempts() { return g_attempts; }

}  // namespace zv::sim

namespace zv::plat {

using sim::detail::Record;

NetSession OpenNetSession() {
  if (sim::g_failSession) {
    Record("OpenNetSession -> 0");
    return 0;
  }
  const NetSession h = sim::g_next++;
  sim::g_sessions.insert(h);
  Record("OpenNetSession -> " + sim::Id(h));
  return h;
}

void CloseNetSession(NetSession session) {
  Record("CloseNetSession " + sim::Id(session));
  sim::g_sessions.erase(session);
}

WaitEnd LookUpHost(NetSession session, const std::string& host, std::uint16_t port,
                   std::uint32_t timeoutMs, KeepWaiting keepWaiting,
                   std::vector<HostAddress>* addresses) {
  addresses->clear();
  const std::string target = host + ":" + std::to_string(port);
  const std::int64_t start = sim::MonotonicNow();
  const std::int64_t due = sim::g_lookupMs == sim::kNever ? -1 : start + sim::g_lookupMs;
  switch (sim::detail::WaitUntil(due, start + timeoutMs, keepWaiting)) {
    case sim::detail::Waited::GaveUp:
      Record("LookUpHost " + target + " -> given up");
      return WaitEnd::GaveUp;
    case sim::detail::Waited::TimedOut:
      Record("LookUpHost " + target + " -> timed out");
      sim::g_hosts.push_back(target);
      return WaitEnd::Failed;
    case sim::detail::Waited::Due:
      break;
  }
  std::vector<std::string> found;
  const auto given = sim::g_hostAddresses.find(host);
  if (given != sim::g_hostAddresses.end()) found = given->second;
  else if (sim::detail::HasDaytimeServer(host) || sim::detail::HasUdpServer(host)) found = {host};
  if (!sim::g_sessions.count(session) || found.empty()) {
    Record("LookUpHost " + target + " -> not found");
    sim::g_hosts.push_back(target);
    return WaitEnd::Failed;
  }
  std::string list;
  for (const std::string& a : found) {
    // The sim's own form: the name and port asked, then the address.
    addresses->push_back({a, target + "@" + a});
    list += (list.empty() ? "" : ",") + a;
  }
  Record("LookUpHost " + target + " -> " + list);
  return WaitEnd::Done;
}

WaitEnd ConnectToHost(NetSession session, const std::vector<HostAddress>& addresses,
                      std::uint32_t timeoutMs, std::size_t replyCapacity, KeepWaiting keepWaiting,
                      Connection* connection, std::vector<std::int64_t>* triedAtMs) {
  *connection = 0;
  if (triedAtMs) triedAtMs->assign(addresses.size(), -1);
  if (addresses.empty()) return WaitEnd::Failed;
  const std::string& first = addresses.front().raw;
  const std::string target = first.substr(0, first.find('@'));
  sim::g_hosts.push_back(target);
  // As the platform staggers them: address i is tried from i shares of the
  // time on; the first to accept is used.
  const std::int64_t start = sim::MonotonicNow();
  const std::int64_t share = std::min<std::int64_t>(2000, timeoutMs / addresses.size());
  std::int64_t due = -1;
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const auto server = sim::g_servers.find(addresses[i].text);
    if (server == sim::g_servers.end() || server->second.acceptMs == sim::kNever) continue;
    const std::int64_t at = start + static_cast<std::int64_t>(i) * share + server->second.acceptMs;
    if (due < 0 || at < due) {
      due = at;
      chosen = i;
    }
  }
  // Every address whose turn came before the connect ended was tried.
  auto noteTried = [&](bool connected) {
    const std::int64_t end = sim::MonotonicNow();
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      const std::int64_t at = start + static_cast<std::int64_t>(i) * share;
      if (i == 0 || at < end || (connected && i == chosen)) {
        if (triedAtMs) (*triedAtMs)[i] = at;
        sim::g_attempts.push_back({addresses[i].text, at});
      }
    }
  };
  const std::string& text = addresses[chosen].text;
  const std::string shown = text == target.substr(0, target.rfind(':')) ? target : target + "@" + text;
  if (!sim::g_sessions.count(session)) {
    Record("ConnectToHost " + shown + " -> no session");
    return WaitEnd::Failed;
  }
  sim::Server s = due < 0 ? sim::Server{} : sim::g_servers[text];
  const sim::detail::Waited waited = sim::detail::WaitUntil(due, start + timeoutMs, keepWaiting);
  switch (waited) {
    case sim::detail::Waited::TimedOut:
      noteTried(false);
      Record("ConnectToHost " + target + " -> timed out");
      return WaitEnd::Failed;
    case sim::detail::Waited::GaveUp:
      noteTried(false);
      Record("ConnectToHost " + target + " -> given up");
      return WaitEnd::GaveUp;
    case sim::detail::Waited::Due:
      break;
  }
  noteTried(true);
  // The line is made as the server accepts, which may be a share or more on.
  if (s.tellTime) s.reply = s.tellTime();
  const Connection h = sim::g_next++;
  sim::g_conns[h] = {s, due, replyCapacity, chosen};
  *connection = h;
  Record("ConnectToHost " + shown + " -> " + sim::Id(h));
  return WaitEnd::Done;
}

std::size_t ConnectedAddress(Connection connection) {
  const auto it = sim::g_conns.find(connection);
  return it == sim::g_conns.end() ? 0 : it->second.address;
}

WaitEnd ReadReply(Connection connection, std::uint32_t timeoutMs, KeepWaiting keepWaiting,
                  ReplyBytes* reply) {
  *reply = ReplyBytes{};
  auto it = sim::g_conns.find(connection);
  if (it == sim::g_conns.end()) {
    Record("ReadReply " + sim::Id(connection) + " -> not open");
    return WaitEnd::Done;
  }
  const sim::Conn k = it->second;
  const sim::Server& s = k.server;
  const std::int64_t start = sim::MonotonicNow();
  // The pieces as they come: the reply, then the later ones. The receiving
  // ends by itself with a reset, with the close after the last piece, or
  // once the buffer is full.
  const std::int64_t replyAt = s.replyMs == sim::kNever ? -1 : k.acceptedAt + s.replyMs;
  struct Due {
    std::int64_t at;
    std::string bytes;
  };
  std::vector<Due> pieces;
  if (replyAt >= 0 && !s.readFails) {
    pieces.push_back({replyAt, s.reply});
    for (const sim::Server::Piece& p : s.later) pieces.push_back({replyAt + p.afterMs, p.bytes});
  }
  std::int64_t ends = -1;
  ReplyEnd how = ReplyEnd::TimedOut;
  std::size_t total = 0;
  for (const Due& p : pieces) {
    total += p.bytes.size();
    if (total >= k.capacity) {
      ends = p.at;
      how = ReplyEnd::Full;
      break;
    }
  }
  if (ends < 0 && replyAt >= 0) {
    if (s.readFails) {
      ends = replyAt;
      how = ReplyEnd::Reset;
    } else if (s.closes || s.resetsAtEnd) {
      ends = pieces.back().at;
      how = s.resetsAtEnd ? ReplyEnd::Reset : ReplyEnd::Closed;
    }
  }
  const sim::detail::Waited w = sim::detail::WaitUntil(ends, start + timeoutMs, keepWaiting);
  if (w == sim::detail::Waited::GaveUp) {
    Record("ReadReply " + sim::Id(connection) + " -> given up");
    return WaitEnd::GaveUp;
  }
  reply->end = w == sim::detail::Waited::Due ? how : ReplyEnd::TimedOut;
  const std::int64_t now = sim::MonotonicNow();
  for (const Due& p : pieces) {
    if (p.at > now || reply->bytes.size() >= k.capacity) break;
    reply->bytes += p.bytes.substr(0, k.capacity - reply->bytes.size());
    if (!p.bytes.empty()) reply->pieces.push_back({reply->bytes.size(), p.at});
  }
  Record("ReadReply " + sim::Id(connection) + " -> " + std::to_string(reply->bytes.size()));
  return WaitEnd::Done;
}

void CloseConnection(Connection connection) {
  Record("CloseConnection " + sim::Id(connection));
  sim::g_conns.erase(connection);
}

}  // namespace zv::plat
