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
bool g_toWindow = false;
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
  g_toWindow = false;
  g_delivering = false;
}
}  // namespace detail

void SetPipeServer(PipeServer server) { g_server = server; }
void SetServiceInstalled(bool installed) { g_installed = installed; }
void SetServiceResponder(ServiceResponder responder) { g_responder = std::move(responder); }
const std::vector<std::vector<std::uint8_t>>& ServiceWritten() { return g_written; }
bool ServicePipeOpen() { return g_open; }

void ServicePush(const std::vector<std::uint8_t>& message) {
  if (!g_open || !g_toWindow) return;
  Form1::Service_Message(message.data(), message.size());
}

void ServiceBreaks() {
  const bool told = g_open && g_toWindow;
  g_open = false;
  g_queued.clear();
  g_server = PipeServer::None;
  if (told) Form1::Service_Gone();
}

void DeliverServiceMessages() {
  // A handler may yield, and that turn of the loop goes on with the rest.
  if (g_delivering || !g_toWindow) return;
  g_delivering = true;
  while (g_open && !g_queued.empty()) {
    const std::vector<std::uint8_t> m = g_queued.front();
    g_queued.pop_front();
    Form1::Service_Message(m.data(), m.size());
  }
  g_delivering = false;
}

}  // namespace zv::sim

namespace zv::plat {

ServicePipe OpenServicePipe(bool toWindow) {
  sim::detail::Record("OpenServicePipe");
  sim::g_open = false;
  sim::g_queued.clear();
  if (sim::g_server == sim::PipeServer::None) return ServicePipe::Absent;
  // Connected either way: the check of who serves it comes after.
  sim::g_open = true;
  sim::g_toWindow = toWindow;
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
