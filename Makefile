# make          install what is missing, then build (programs in build/release/bin/)
# make test     the same, then run every test
# make run      the same, then start the terminal with zsh
# make bench    the same, then run the benchmarks and print each figure beside its baseline
JOBS ?= $(shell nproc)

.PHONY: all deps build test run bench clean

all: build

deps:
	@outils/installer-paquets paquets/debian.txt

build: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

test: build
	@ctest --preset release -j $(JOBS)

run: build
	@test -x build/release/bin/orvel || { echo "the terminal is not built yet" >&2; exit 1; }
	@# zsh, since only zsh runs the assistants through the protection
	@env SHELL="$$(command -v zsh || echo /bin/zsh)" build/release/bin/orvel

bench: build
	@outils/lancer-bench build/release/bench

clean:
	rm -rf build
