// Names of the engine's shared-memory regions: prefix, kind and id, the id being the first
// process's pid, so that engines running side by side never meet and a left-over region names
// the process that made it.
#pragma once

#include <cstddef>
#include <cstdio>

// Every region name starts with this; the start-up clean-up looks only at such names.
constexpr char REGION_NAME_PREFIX[] = "VELK_";

enum Region : int {
  REGION_SHARED,    // VELK_SHARED_<id>: node counts, process blocks, split points
  REGION_HASH,      // VELK_HASH_<id>: the main hash table
  REGION_PV_HASH,   // VELK_PV_HASH_<id>: the PV hash table
  REGION_MAGIC,     // VELK_MAGIC_<id>: the slider attack table
  REGION_MATERIAL,  // VELK_MATERIAL_<id>: the material table
  REGION_COUNT
};

inline constexpr const char* RegionKind[REGION_COUNT] = {"SHARED", "HASH", "PV_HASH", "MAGIC",
                                                         "MATERIAL"};

// Writes the name of region `r` of engine `id` into `out` (32 bytes are always enough).
inline void region_name(char* out, size_t size, Region r, int id) {
  snprintf(out, size, "%s%s_%d", REGION_NAME_PREFIX, RegionKind[r], id);
}

// The name of region `r` without the id ("VELK_SHARED"), for finding other engines' regions.
inline void region_prefix(char* out, size_t size, Region r) {
  snprintf(out, size, "%s%s", REGION_NAME_PREFIX, RegionKind[r]);
}
