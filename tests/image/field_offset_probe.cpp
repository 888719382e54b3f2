// Compiled on its own by the tests: a field named as the table names it
// resolves while compiling; a misspelt name or an element beyond the field
// is a compile error, selected by KRTCFG_PROBE.
#include <cstddef>

#include "image/field_table.hpp"

using krt::image::FieldOffset;

#if KRTCFG_PROBE == 1
constexpr std::size_t kProbe = FieldOffset("loop_variabels");
#elif KRTCFG_PROBE == 2
constexpr std::size_t kProbe = FieldOffset("loop_display", 2);
#else
constexpr std::size_t kProbe = FieldOffset("loop_display", 1);
static_assert(FieldOffset("loop_variables") == 98);
static_assert(FieldOffset("node_address") == 122);
static_assert(FieldOffset("prg_indicator") == 1654);
#endif
static_assert(kProbe == 96);
