// What the clock service asks of the platform beside the run's own calls:
// its pipe's clients, who each client is, and the machine's policy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zv::plat {

// A connected pipe client, numbered by the platform; never 0.
using ClientId = std::uint32_t;

// Sends one whole message to `client`. False when it is gone or its pipe
// refused the write; the caller then forgets it.
bool SendToClient(ClientId client, const std::uint8_t* data, std::size_t size);
// Disconnects `client`; harmless for one already gone.
void DropClient(ClientId client);
// Whether the process at the other end of `client`'s pipe runs with an
// elevated administrator's token (the Administrators group enabled in it,
// not a filtered one). False when that cannot be told.
bool ClientIsElevatedAdmin(ClientId client);

// A value of the machine's policy for this program, by name (Protocol,
// Period, SyncAtStart, Notices): nothing when it is absent or not a number.
std::optional<std::uint32_t> PolicyNumber(const std::string& name);

}  // namespace zv::plat
