# The two commands of the README. Both install missing Debian packages when
# run as root and otherwise print the apt-get line to run.
BUILD ?= build
NATIVE := $(shell uname -m)

.PHONY: demo test bench fuzz clean

demo:
	@tools/deps.sh demo
	@cmake -S . -B $(BUILD)/demo -G Ninja -DZEL_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)/demo --target zel_demo
	@$(BUILD)/demo/zel_demo hello "Ovel world"

test:
	@tools/deps.sh test
	@ZEL_BUILD_DIR=$(abspath $(BUILD)) tools/run-tests.sh

# Only the synchronisation, thread and environment-lock tests, natively
# under ThreadSanitizer (make test runs them too).
test-tsan:
	@tools/deps.sh test
	@ZEL_BUILD_DIR=$(abspath $(BUILD)) ZEL_CONFIGS=tsan tools/run-tests.sh

bench:
	@tools/deps.sh bench
	@cmake -S . -B $(BUILD)/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEL_BENCH=ON -DZEL_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)/bench --target bench
	@cmake --build $(BUILD)/bench --target run-bench

# The libFuzzer targets, each for FUZZ_TIME seconds, built with clang in a
# build directory of their own; the corpus grows in that directory, from the
# seeds in tests/fuzz/corpus/<target> where a target has them (read only).
FUZZ_TIME ?= 60
FUZZ_TARGETS := utf8 escape_case paths btree net_addr ancillary float_parse flt2dec float_fmt
fuzz:
	@tools/deps.sh fuzz
	@cmake -S . -B $(BUILD)/fuzz -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DZEL_FUZZ=ON >/dev/null
	@cmake --build $(BUILD)/fuzz --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@for t in $(FUZZ_TARGETS); do \
	  seeds=tests/fuzz/corpus/$$t; [ -d $$seeds ] || seeds=; \
	  mkdir -p $(BUILD)/fuzz/corpus/$$t && \
	  $(BUILD)/fuzz/tests/fuzz/fuzz_$$t -max_total_time=$(FUZZ_TIME) -print_final_stats=1 $(BUILD)/fuzz/corpus/$$t $$seeds || exit 1; \
	done

clean:
	rm -rf $(BUILD)
