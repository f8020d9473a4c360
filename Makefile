# The two commands of the README. Both install missing Debian packages when
# run as root and otherwise print the apt-get line to run.
BUILD ?= build
NATIVE := $(shell uname -m)

.PHONY: demo test bench clean

demo:
	@tools/deps.sh demo
	@cmake -S . -B $(BUILD)/demo -G Ninja -DZEL_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)/demo --target zel_demo
	@$(BUILD)/demo/zel_demo hello "Ovel world"

test:
	@tools/deps.sh test
	@ZEL_BUILD_DIR=$(abspath $(BUILD)) tools/run-tests.sh

bench:
	@tools/deps.sh bench
	@cmake -S . -B $(BUILD)/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEL_BENCH=ON -DZEL_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)/bench --target bench
	@cmake --build $(BUILD)/bench --target run-bench

clean:
	rm -rf $(BUILD)
