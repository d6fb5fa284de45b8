// The failures that need the user: the warning picture stands after them
// until the next success, and the first of each in a row brings a balloon.
#pragma once

#include <string>

namespace zv {

// What the user can do about the failure `status`, one line; nullptr for an
// outcome that needs nothing of the user (a success, a stop, a failure that
// the retries or the next period may mend by themselves).
const char* UserAdvice(const std::string& status);

// A run ended with `status`: whether a failure that needs the user stands
// now, one having come with no success since.
bool NoteUserFailure(const std::string& status);

void ResetNotices();  // tests only

}  // namespace zv
