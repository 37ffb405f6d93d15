/*
 * Picks the profile writer at compile time; callers must test it for null.
 */
#include "platform/training.hpp"

#ifdef VELK_PROFILE_RUN
extern "C" int __llvm_profile_write_file(void);
int (*const platform::profile_writer)() = __llvm_profile_write_file;
#else
int (*const platform::profile_writer)() = nullptr;
#endif
