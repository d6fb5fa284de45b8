// The simulated internet client: scripted servers, counted handles.
#include <algorithm>
#include <cstring>
#include <set>

#include "platform/sim/sim_internal.h"

namespace zv::sim {

namespace {
std::map<std::string, Server> g_servers;
bool g_failOpen = false;
std::set<plat::InetHandle> g_open;
std::map<plat::InetHandle, std::string> g_urlHost;  // URL handle -> host
std::vector<std::string> g_urls;
plat::InetHandle g_next = 1;

// "http://host:13/" -> host
std::string HostOf(const std::string& url) {
  const std::string scheme = "http://";
  if (url.compare(0, scheme.size(), scheme) != 0) return {};
  std::string rest = url.substr(scheme.size());
  return rest.substr(0, rest.find_first_of(":/"));
}
}  // namespace

namespace detail {
void ResetNet() {
  g_servers.clear();
  g_failOpen = false;
  g_open.clear();
  g_urlHost.clear();
  g_urls.clear();
  g_next = 1;
}
}  // namespace detail

void SetServer(const std::string& host, Server server) { g_servers[host] = std::move(server); }
void FailInternetOpen(bool fail) { g_failOpen = fail; }
int OpenInetHandles() { return static_cast<int>(g_open.size()); }
const std::vector<std::string>& OpenedUrls() { return g_urls; }

}  // namespace zv::sim

namespace zv::plat {

using sim::detail::Record;

InetHandle InternetOpenA(const std::string& agent) {
  if (sim::g_failOpen) {
    Record("InternetOpenA " + agent + " -> 0");
    return 0;
  }
  InetHandle h = sim::g_next++;
  sim::g_open.insert(h);
  Record("InternetOpenA " + agent + " -> " + std::to_string(h));
  return h;
}

InetHandle InternetOpenUrlA(InetHandle internet, const std::string& url) {
  sim::g_urls.push_back(url);
  const std::string host = sim::HostOf(url);
  if (!sim::g_open.count(internet) || !sim::g_servers.count(host) ||
      url != "http://" + host + ":13/") {
    Record("InternetOpenUrlA " + url + " -> 0");
    return 0;
  }
  InetHandle h = sim::g_next++;
  sim::g_open.insert(h);
  sim::g_urlHost[h] = host;
  Record("InternetOpenUrlA " + url + " -> " + std::to_string(h));
  return h;
}

bool InternetReadFile(InetHandle url, char* buffer, std::uint32_t length, std::uint32_t* read) {
  *read = 0;
  auto it = sim::g_urlHost.find(url);
  if (it == sim::g_urlHost.end() || !sim::g_open.count(url)) {
    Record("InternetReadFile " + std::to_string(url) + " -> fail");
    return false;
  }
  const sim::Server& s = sim::g_servers[it->second];
  if (s.readFails) {
    Record("InternetReadFile " + std::to_string(url) + " -> fail");
    return false;
  }
  const std::size_t n = std::min<std::size_t>(length, s.reply.size());
  std::memcpy(buffer, s.reply.data(), n);
  *read = static_cast<std::uint32_t>(n);
  Record("InternetReadFile " + std::to_string(url) + " " + std::to_string(length) + " -> " +
         std::to_string(n));
  return true;
}

bool InternetCloseHandle(InetHandle handle) {
  Record("InternetCloseHandle " + std::to_string(handle));
  sim::g_urlHost.erase(handle);
  return sim::g_open.erase(handle) > 0;
}

}  // namespace zv::plat
