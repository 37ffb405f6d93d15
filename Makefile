# The build that distributed-testing workers (OpenBench) run at the root of a checkout:
#
#     make -j EXE=<output> [CXX=<compiler>]
#
# a release build through CMake, without the test suite, with the given C++ compiler, in a
# build folder of its own; the engine is then copied to <output>.

EXE ?= velk
BUILD_DIR ?= build-make-$(notdir $(CXX))

.PHONY: all clean

all:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF \
	    -DVELK_BENCHMARKS=OFF -DCMAKE_CXX_COMPILER=$(CXX)
	+cmake --build $(BUILD_DIR) --target velk
	cp $(BUILD_DIR)/velk $(EXE)

clean:
	rm -rf $(BUILD_DIR)
	rm -f $(EXE)
