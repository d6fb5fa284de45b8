// The clock service's pipe as the tray sees it: opened only when the
// process serving it is the one the service manager runs as the service,
// whole messages written to it, and each whole message that comes handed to
// the window's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zv::plat {

enum class ServicePipe : std::uint8_t {
  Opened,         // connected, and its server is the running service
  Absent,         // no such pipe, or all its instances busy: nothing answers
  NotTheService,  // a pipe of that name whose server is some other process
};

// What the window's thread is handed: one whole message, or the pipe's end.
using ServiceMessageFn = void (*)(const std::uint8_t* data, std::size_t size);
using ServiceGoneFn = void (*)();

// Opens the pipe without waiting. With handlers, each message that comes
// reaches `onMessage` on the window's thread, from whatever loop runs it,
// and the pipe's end reaches `onGone`; nothing reading it ever holds that
// thread. Without (nullptr), messages wait for ReadFromService. Whatever
// was open before is closed first.
ServicePipe OpenServicePipe(ServiceMessageFn onMessage, ServiceGoneFn onGone);
// Writes one whole message; false when the pipe is gone (or not open).
bool SendToService(const std::vector<std::uint8_t>& message);
// For a copy that has no window: the next whole message, waiting at most
// `timeoutMs`; false on a time-out or the pipe's end.
bool ReadFromService(std::vector<std::uint8_t>& message, std::uint32_t timeoutMs);
void CloseServicePipe();
// Whether the service manager knows the clock service (running or not): a
// pipe that is not there now may come once the service (re)starts.
bool ServiceInstalled();

}  // namespace zv::plat
