# Thin front door: every recipe lives in scripts/.
.PHONY: deps build test bench run e2e install uninstall package

deps:
	scripts/deps

build: deps
	scripts/build

test: build
	scripts/test

e2e: build
	scripts/e2e

bench: build
	scripts/bench

run: deps
	scripts/run

# The Debian package, into release/.
package: deps
	scripts/package

# PREFIX defaults to ~/.local.
install: build
	scripts/install

uninstall:
	scripts/install --uninstall
