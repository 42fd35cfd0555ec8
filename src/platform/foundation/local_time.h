#pragma once

namespace foundation {

// Local-time conversions ask the C library, which re-reads the zone file on every call while TZ is
// unset; relative times are worked out for every post, so a large thread would pay for thousands of
// file reads. Naming the system zone once lets the library keep it. Call before any thread starts.
void keepLocalTimeZoneLoaded();

} // namespace foundation
