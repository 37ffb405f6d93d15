// Builds every table at start-up, creating (first process) or opening (child) the shared
// attack and material regions. Returns false when a shared region could not be had.
bool initialise_tables();
// The same tables in this process's own memory, for tests and benchmarks (no shared regions).
void initialise_tables_in_memory();
