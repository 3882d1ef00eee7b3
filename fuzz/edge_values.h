// Numbers at the edges of the ranges the plug-in and the runner take, which the fuzzers pick
// from now and then: zero and its sign, fractions, NaN and the infinities, the ends of 32 bits,
// 2^53, the longest side of a picture and its neighbours.
#pragma once

#include <cstdint>
#include <limits>

namespace fuzz {

inline constexpr double kEdgeDoubles[] = {0.0,
                                          -0.0,
                                          1.0,
                                          -1.0,
                                          0.5,
                                          -0.5,
                                          2.0,
                                          255.0,
                                          256.0,
                                          std::numeric_limits<double>::quiet_NaN(),
                                          std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity(),
                                          std::numeric_limits<double>::max(),
                                          std::numeric_limits<double>::lowest(),
                                          std::numeric_limits<double>::min(),
                                          std::numeric_limits<double>::denorm_min(),
                                          1e-300,
                                          1e300,
                                          -1e300,
                                          2147483647.0,
                                          2147483648.0,
                                          -2147483648.0,
                                          -2147483649.0,
                                          4294967295.0,
                                          4294967296.0,
                                          9007199254740992.0,
                                          -9007199254740992.0,
                                          9007199254740993.0,
                                          16383.0,
                                          16384.0,
                                          16385.0,
                                          16384.5,
                                          32768.0,
                                          65536.0,
                                          46341.0,
                                          1e10,
                                          -1e10};

// PickInt returns these whatever range its caller gave. 46341 is the smallest number whose square,
// 2147488281, exceeds INT32_MAX, so a square of that side overflows a signed pixel count. At four
// bytes a pixel, 0x20000000 makes 0x80000000, just past the signed range, and 0x40000000 makes
// 2^32, which is 0 in 32 bits. INT32_MIN has no positive counterpart in 32 bits.
inline constexpr int32_t kEdgeInts[] = {
    0,          1,           -1,        2,       INT32_MIN, INT32_MAX, INT32_MIN + 1, INT32_MAX - 1,
    0x7FFF,     0x8000,      0xFFFF,    0x10000, -0x10000,  16384,     16385,         46341,
    0x40000000, -0x40000000, 0x20000000};

}  // namespace fuzz
