// Results are reproducible only when every formula is rounded as written: fused
// multiply-adds (-ffp-contract=fast) and -ffast-math's reassociation both change them. The
// library's CMake targets pass -ffp-contract=off to whoever compiles these headers; this
// guard stops a build that turned on -ffast-math.
#pragma once

#if defined(__FAST_MATH__)
#error "fringe's headers must not be compiled with -ffast-math: results would not reproduce"
#endif
