#pragma once
// The program's version text, held here and nowhere else.

namespace qv {

inline constexpr const char* VERSION = "3.0.34";

// What window titles show: the version, or "dev" when none is set.
inline const char* version_text() { return (VERSION && *VERSION) ? VERSION : "dev"; }

}  // namespace qv
