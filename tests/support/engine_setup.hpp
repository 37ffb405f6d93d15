// Builds every table in this test process (heap memory instead of shared regions) and sets up
// small hash tables, once.
#pragma once

void init_engine_for_tests();
