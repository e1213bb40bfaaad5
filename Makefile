# Thin front door: every recipe lives in scripts/.
.PHONY: deps build test bench run e2e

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

run: build
	scripts/run
