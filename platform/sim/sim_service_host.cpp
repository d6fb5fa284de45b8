// The clock service's host in the sim: clients the tests name and script,
// what each was sent, and the machine policy.
#include <map>

#include "platform/service_host.h"
#include "platform/sim/sim_internal.h"

namespace zv::sim {

namespace {
std::map<plat::ClientId, ClientLog> g_clients;
std::map<std::string, std::uint32_t> g_policy;
}  // namespace

ClientLog& Client(plat::ClientId id) { return g_clients[id]; }

void SetPolicy(const std::string& name, std::optional<std::uint32_t> value) {
  if (value)
    g_policy[detail::Lower(name)] = *value;
  else
    g_policy.erase(detail::Lower(name));
}

namespace detail {
void ResetServiceHost() {
  g_clients.clear();
  g_policy.clear();
}
}  // namespace detail

}  // namespace zv::sim

namespace zv::plat {

bool SendToClient(ClientId client, const std::uint8_t* data, std::size_t size) {
  sim::ClientLog& c = sim::g_clients[client];
  if (c.gone || c.dropped) return false;
  c.received.emplace_back(data, data + size);
  return true;
}

void DropClient(ClientId client) {
  sim::detail::Record("DropClient " + std::to_string(client));
  sim::g_clients[client].dropped = true;
}

bool ClientIsElevatedAdmin(ClientId client) { return sim::g_clients[client].elevatedAdmin; }

std::optional<std::uint32_t> PolicyNumber(const std::string& name) {
  const auto it = sim::g_policy.find(sim::detail::Lower(name));
  if (it == sim::g_policy.end()) return std::nullopt;
  return it->second;
}

}  // namespace zv::plat
