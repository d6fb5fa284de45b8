// Writes local times as time-stamp texts. The separators are always "/" and
// ":" whatever the user's regional settings, so that a stored text reads the
// same on every machine.
#include "schedule/time_stamp.h"

#include <cstdint>
#include <cstdio>

#include "schedule/date_time.h"

namespace zv {

namespace {
std::string ThreeDigits(int ms) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03d", ms);
  return buf;
}

// "M/D/YY  H:MM:SS.mmm AM": no leading zero on month, day and hour.
std::string Format(const DateTime& t, const std::string& millis) {
  const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d/%d/%02d  %d:%02d:%02d.", t.month, t.day, t.year % 100,
                hour12, t.minute, t.second);
  return buf + millis + (t.hour < 12 ? " AM" : " PM");
}
}  // namespace

std::string CurrentMillis() {
  plat::SystemTime now{};
  plat::GetLocalTime(now);
  return ThreeDigits(now.wMilliseconds);
}

std::string TimeStampText(const plat::SystemTime& local) {
  return Format(FromSystemTime(local), ThreeDigits(local.wMilliseconds));
}

std::string TimeStampNow(int addHours) {
  plat::SystemTime now{};
  DateTime when;
  plat::SystemTime utc{}, local{};
  if (addHours == 0) {
    plat::GetLocalTime(now);
    when = FromSystemTime(now);
  } else {
    // Hours pass in UTC; the local time they end at follows the zone's
    // rules for that date, so a change of summer time between is allowed for.
    plat::GetSystemTime(utc);
    const DateTime later = AddHours(FromSystemTime(utc), addHours);
    const plat::SystemTime laterUtc = ToSystemTime(later);
    if (plat::UtcToLocal(laterUtc, local)) {
      when = FromSystemTime(local);
    } else {
      plat::GetLocalTime(now);
      when = AddHours(FromSystemTime(now), addHours);
    }
  }
  // A second reading: near a second's change the text may show the earlier
  // second with the next one's milliseconds.
  return Format(when, CurrentMillis());
}

}  // namespace zv
