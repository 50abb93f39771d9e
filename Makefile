# The two commands a newcomer types: `make demo` and `make test`. The build prints a one-line
# summary and any warning or error; the build tool's progress goes to $(BUILD)/build.log.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

PREFIX ?= /usr/local
DESTDIR ?=
FUZZ_SECONDS ?= 300
SOAK_ROUNDS ?= 30
SOAK_STRIKES ?= 1

# What the machine lacks is installed first (tools/packages.sh holds the one list): the build
# needs libarchive unless CMAKE_FLAGS holds -DTX_ARCHIVE=OFF.
PACKAGES = ./tools/packages.sh install build $(if $(findstring TX_ARCHIVE=OFF,$(CMAKE_FLAGS)),,archive)

PROGRAMS = txsetul txsetdl txpostul txpostdl txdb txboard
BINDIR = $(DESTDIR)$(PREFIX)/bin
MANDIR = $(DESTDIR)$(PREFIX)/share/man/man1
COMPLETIONDIR = $(DESTDIR)$(PREFIX)/share/bash-completion/completions

.PHONY: all build build-tests test demo install uninstall bench fuzz fuzz-seeds soak clean

all: build

# The programs and tools; the tests too once `make test` has configured them in $(BUILD).
build:
	@$(PACKAGES)
	@./tools/build.sh $(BUILD) $(JOBS) $(CMAKE_FLAGS)

build-tests:
	@$(PACKAGES) test
	@./tools/build.sh $(BUILD) $(JOBS) -DTX_TESTS=ON $(CMAKE_FLAGS)

test: build-tests
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@./tools/demo.sh $(BUILD)/bin

# The six programs, their manual pages and txdb's bash completion under PREFIX (staged under
# DESTDIR for a package).
install: build
	install -d $(BINDIR) $(MANDIR) $(COMPLETIONDIR)
	install -m 755 $(addprefix $(BUILD)/bin/,$(PROGRAMS)) $(BINDIR)
	install -m 644 $(addprefix man/,$(addsuffix .1,$(PROGRAMS))) $(MANDIR)
	install -m 644 tools/completion/txdb.bash $(COMPLETIONDIR)/txdb

uninstall:
	rm -f $(addprefix $(BINDIR)/,$(PROGRAMS)) $(addprefix $(MANDIR)/,$(addsuffix .1,$(PROGRAMS)))
	rm -f $(COMPLETIONDIR)/txdb

bench:
	@$(PACKAGES) bench
	@./tools/build.sh $(BUILD)-bench $(JOBS) -DCMAKE_BUILD_TYPE=Release -DTX_BENCH=ON
	./bench/run.sh $(BUILD)-bench

# The fuzz targets under clang's libFuzzer, each for FUZZ_SECONDS (CI runs them briefly).
fuzz:
	@$(PACKAGES) fuzz
	@./tools/build.sh $(BUILD)-fuzz $(JOBS) -DTX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -- $(addprefix fuzz_,$(notdir $(wildcard fuzz/corpus/*)))
	@./fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

# Eight nodes at once, SOAK_ROUNDS rounds of three visits each, runs killed now and then (with
# SOAK_STRIKES=1 also inside changes).
soak: build-tests
	@board=$$(mktemp -d "$${TMPDIR:-/tmp}/tx-soak.XXXXXX"); \
	if $(BUILD)/tests/tx_soak $(BUILD)/bin "$$board" $(SOAK_ROUNDS) 3 30 1 $(SOAK_STRIKES) 10; \
	then rm -rf "$$board"; \
	else echo "the board is kept in $$board"; exit 1; fi

fuzz-seeds: build-tests
	rm -rf fuzz/corpus && $(BUILD)/fuzz/fuzz_seed_writer fuzz/corpus

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz
