// The training run of a profile-guided build (cmake/pgo.cmake). Its instrumented engine writes
// the counts of every process as the process ends, and can hide the newer processor features so
// that the evaluation builds for older processors are trained too. In every other build
// `profile_writer` is null and these paths fold away. It is a variable, not a function, so that
// the code around it reads the same in both builds and the profile matches it.
#pragma once

namespace platform {

extern int (*const profile_writer)();

}  // namespace platform
