// The cookies of one key exchange, kept in memory only: each is sent once,
// so no two requests can be linked by the cookie they carry.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "sync/nts/nts_ke_records.h"

namespace zv {

class NtsCookieJar {
 public:
  // Adds `cookie` when there is room for it (up to kNtsMaxCookies).
  void Add(const std::string& cookie);
  // The oldest cookie, taken out of the jar; nothing when it is empty.
  std::optional<std::string> Take();
  // How many cookie placeholders the request whose cookie was just taken
  // should carry, so that the reply's cookies (one per placeholder, one for
  // the cookie) fill the jar again.
  int Wanted() const;
  std::size_t Size() const { return cookies_.size(); }
  bool Empty() const { return cookies_.empty(); }
  // Forgets every cookie (a new key exchange makes them all useless).
  void Clear();

 private:
  std::deque<std::string> cookies_;
};

}  // namespace zv
