# The two commands a newcomer types: `make demo` and `make test`. The build prints a one-line
# summary and any warning or error; the build tool's progress goes to $(BUILD)/build.log.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

FUZZ_SECONDS ?= 300
SOAK_ROUNDS ?= 30
SOAK_STRIKES ?= 1

.PHONY: all build test demo bench fuzz fuzz-seeds soak clean

all: build

build:
	@./tools/build.sh $(BUILD) $(JOBS) $(CMAKE_FLAGS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@./tools/demo.sh $(BUILD)/bin

bench:
	@./tools/build.sh $(BUILD)-bench $(JOBS) -DCMAKE_BUILD_TYPE=Release -DTX_BENCH=ON
	./bench/run.sh $(BUILD)-bench

# The fuzz targets under clang's libFuzzer, each for FUZZ_SECONDS (CI runs them briefly).
fuzz:
	@./tools/build.sh $(BUILD)-fuzz $(JOBS) -DTX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -- $(addprefix fuzz_,$(notdir $(wildcard fuzz/corpus/*)))
	@./fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

# Eight nodes at once, SOAK_ROUNDS rounds of three visits each, runs killed now and then (with
# SOAK_STRIKES=1 also inside changes).
soak: build
	@board=$$(mktemp -d "$${TMPDIR:-/tmp}/tx-soak.XXXXXX"); \
	if $(BUILD)/tests/tx_soak $(BUILD)/bin "$$board" $(SOAK_ROUNDS) 3 30 1 $(SOAK_STRIKES) 10; \
	then rm -rf "$$board"; \
	else echo "the board is kept in $$board"; exit 1; fi

fuzz-seeds: build
	rm -rf fuzz/corpus && $(BUILD)/fuzz/fuzz_seed_writer fuzz/corpus

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz
