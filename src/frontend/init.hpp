// Builds every table at start-up, creating (first process) or opening (child) the shared
// attack and material regions. Returns false when a shared region could not be had.
bool initialise_tables();
