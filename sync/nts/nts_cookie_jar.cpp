#include "sync/nts/nts_cookie_jar.h"

namespace zv {

void NtsCookieJar::Add(const std::string& cookie) {
  if (!cookie.empty() && cookies_.size() < kNtsMaxCookies) cookies_.push_back(cookie);
}

std::optional<std::string> NtsCookieJar::Take() {
  if (cookies_.empty()) return std::nullopt;
  std::string c = std::move(cookies_.front());
  cookies_.pop_front();
  return c;
}

int NtsCookieJar::Wanted() const {
  return static_cast<int>(kNtsMaxCookies - 1 - cookies_.size());
}

void NtsCookieJar::Clear() {
  // Overwritten before release: a cookie is a credential for its key.
  for (std::string& c : cookies_) c.assign(c.size(), '\0');
  cookies_.clear();
}

}  // namespace zv
