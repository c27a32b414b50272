#pragma once

#include <cstddef>
#include <type_traits>

// Layout checks of the command payloads: a stored format, so every size and
// offset is pinned here rather than trusted to the compiler.
#define MIRZEL_PAYLOAD_OFFSET(Type, Field, Offset) static_assert(offsetof(Type, Field) == (Offset), #Type "::" #Field)
#define MIRZEL_PAYLOAD_SIZE(Type, Size)                                                                            \
    static_assert(sizeof(Type) == (Size) && std::is_trivially_copyable_v<Type> && std::is_standard_layout_v<Type>, \
                  #Type)
