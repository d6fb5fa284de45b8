// The pipe's records from any bytes: a message is refused or read whole, and
// one that is read writes back to the very same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pipe/messages.h"

using namespace zv::pipe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Message m;
  if (Decode(data, size, m) != DecodeError::None) return 0;
  std::vector<std::uint8_t> again;
  if (IsCommand(m.type)) again = Encode(m.command);
  else if (m.type == Type::State) again = Encode(m.state);
  else if (m.type == Type::Step) again = Encode(m.step);
  else if (m.type == Type::Batch) again = EncodeBatch(m.steps);
  else again = Encode(m.result);
  if (again != std::vector<std::uint8_t>(data, data + size)) std::abort();
  return 0;
}
