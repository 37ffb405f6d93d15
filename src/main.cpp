#include "frontend/startup.hpp"

// "velk bench" runs the benchmark after the start-up and exits; the start-up reads argv.
int main(int argc, char** argv) { run_engine(argc, argv); }
