// The simulated clock service's pipe: who serves it, what it answers each
// message, and its pushes and its end, handed to the window as its loop
// would hand them.
#include <deque>

#include "platform/service_pipe.h"
#include "platform/sim/sim_internal.h"

namespace zv::sim {

namespace {
PipeServer g_server = PipeServer::None;
bool g_installed = false;
ServiceResponder g_responder;
std::vector<std::vector<std::uint8_t>> g_written;
std::deque<std::vector<std::uint8_t>> g_queued;  // answers not yet read
bool g_open = false;
plat::ServiceMessageFn g_onMessage = nullptr;
plat::ServiceGoneFn g_onGone = nullptr;
bool g_delivering = false;
}  // namespace

namespace detail {
void ResetServicePipe() {
  g_server = PipeServer::None;
  g_installed = false;
  g_responder = nullptr;
  g_written.clear();
  g_queued.clear();
  g_open = false;
  g_onMessage = nullptr;
  g_onGone = nullptr;
  g_delivering = false;
}
}  // namespace detail

void SetPipeServer(PipeServer server) { g_server = server; }
void SetServiceInstalled(bool installed) { g_installed = installed; }
void SetServiceResponder(ServiceResponder responder) { g_responder = std::move(responder); }
const std::vector<std::vector<std::uint8_t>>& ServiceWritten() { return g_written; }
bool ServicePipeOpen() { return g_open; }

void ServicePush(const std::vector<std::uint8_t>& message) {
  if (!g_open || !g_onMessage) return;
  g_onMessage(message.data(), message.size());
}

void ServiceBreaks() {
  const plat::ServiceGoneFn told = g_open ? g_onGone : nullptr;
  g_open = false;
  g_queued.clear();
  g_server = PipeServer::None;
  if (told) told();
}

void DeliverServiceMessages() {
  // A handler may yield, and that turn of the loop goes on with the rest.
  if (g_delivering || !g_onMessage) return;
  g_delivering = true;
  while (g_open && !g_queued.empty()) {
    const std::vector<std::uint8_t> m = g_queued.front();
    g_queued.pop_front();
    if (g_onMessage) g_onMessage(m.data(), m.size());
  }
  g_delivering = false;
}

}  // namespace zv::sim

namespace zv::plat {

ServicePipe OpenServicePipe(ServiceMessageFn onMessage, ServiceGoneFn onGone) {
  sim::detail::Record("OpenServicePipe");
  sim::g_open = false;
  sim::g_queued.clear();
  if (sim::g_server == sim::PipeServer::None) return ServicePipe::Absent;
  // Connected either way: the check of who serves it comes after.
  sim::g_open = true;
  sim::g_onMessage = onMessage;
  sim::g_onGone = onGone;
  return sim::g_server == sim::PipeServer::Impostor ? ServicePipe::NotTheService : ServicePipe::Opened;
}

bool SendToService(const std::vector<std::uint8_t>& message) {
  if (!sim::g_open) return false;
  sim::g_written.push_back(message);
  if (sim::g_responder)
    for (auto& m : sim::g_responder(message)) sim::g_queued.push_back(std::move(m));
  return true;
}

bool ReadFromService(std::vector<std::uint8_t>& message, std::uint32_t) {
  if (!sim::g_open || sim::g_queued.empty()) return false;
  message = sim::g_queued.front();
  sim::g_queued.pop_front();
  return true;
}

void CloseServicePipe() {
  if (sim::g_open) sim::detail::Record("CloseServicePipe");
  sim::g_open = false;
  sim::g_queued.clear();
}

bool ServiceInstalled() { return sim::g_installed || sim::g_server == sim::PipeServer::Service; }

}  // namespace zv::plat
