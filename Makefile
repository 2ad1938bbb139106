# The two set-up commands: `make run` and `make test` (see README.md).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE_DIR := build/release
DEBUG_DIR := build/debug
FUZZ_DIR := build/fuzz
TSAN_DIR := build/tsan
TORTURE_DIR := build/gc-torture
FUZZ_SECONDS ?= 60

.PHONY: deps bench-deps run test bench fuzz fuzz-build tsan clean

deps:
	@scripts/install-deps

$(RELEASE_DIR)/build.ninja: | deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF -DQV_BENCH=ON

# Building the program also assembles the example applets (examples/*.qvs).
# Without DISPLAY the demo runs under a private Xvfb and leaves a screenshot
# in build/demo.png.
run: deps $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target quorvanta
	scripts/run-demo $(RELEASE_DIR)/quorvanta $(RELEASE_DIR)/examples/demo.qva build/demo.png

# The VM tests also run in a GC-torture build (a collection at every
# threshold check) before the full suite, whose summary line comes last.
test: deps
	cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(DEBUG_DIR) -j $(JOBS)
	cmake -S . -B $(TORTURE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_GC_TORTURE=ON
	cmake --build $(TORTURE_DIR) -j $(JOBS) --target test_vm
	@echo "== VM tests, GC-torture build"
	$(TORTURE_DIR)/tests/vm/test_vm --gtest_brief=1
	scripts/with-xvfb scripts/run-tests $(DEBUG_DIR)

tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_TSAN=ON
	cmake --build $(TSAN_DIR) -j $(JOBS)
	scripts/with-xvfb scripts/run-tests $(TSAN_DIR) -L 'platform|runtime|audio|display|libs_bgpic|libs_event|libs_layers'

# The benchmarks' peers are installed here only; configuring again lets the
# Release tree (which `make run` may have configured without them) find them.
# The X benchmarks (the driver's pass, the event poll, the runtime's line
# hook) run under a private Xvfb like the tests.
bench: deps
	@scripts/install-deps --bench
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF -DQV_BENCH=ON
	cmake --build $(RELEASE_DIR) -j $(JOBS)
	@scripts/with-xvfb sh -c 'for b in $(RELEASE_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true'

# The fuzz targets built with clang and not run: CI builds them after the
# tests, so that a change that breaks the fuzz tree fails there.
fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON -DQV_TESTS=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_all

fuzz: fuzz-build
	python3 tests/tools/mksound.py $(FUZZ_DIR)/corpus/fuzz_sound_source
	/usr/bin/python3 tests/media/make_fixtures.py $(FUZZ_DIR)/corpus/fuzz_picture_probe
	/usr/bin/python3 tests/media/make_fixtures.py $(FUZZ_DIR)/corpus/fuzz_picture_loader prefixed
	/usr/bin/python3 tests/media/make_fixtures.py $(FUZZ_DIR)/corpus/fuzz_ilbm_reader prefixed
	/usr/bin/python3 tests/media/make_fixtures.py $(FUZZ_DIR)/corpus/fuzz_bmp_reader prefixed
	/usr/bin/python3 tests/media/make_fixtures.py $(FUZZ_DIR)/corpus/fuzz_gif_reader gif
	/usr/bin/python3 tests/media/make_avi_fixtures.py $(FUZZ_DIR)/corpus/fuzz_avi_reader seeds
	QV_AVI_WRITE_SEED=$(FUZZ_DIR)/corpus/fuzz_avi_reader/writer_seed $(FUZZ_DIR)/fuzz/fuzz_avi_reader
	python3 tests/tools/sfnt_fixture.py fuzz-seeds $(FUZZ_DIR)/corpus/fuzz_font_files /usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf /usr/share/fonts/truetype/ttf-bitstream-vera/VeraBd.ttf
	@summary=""; failed=0; \
	for f in $(FUZZ_DIR)/fuzz/fuzz_*; do \
	  name=$$(basename $$f); corpus=fuzz/corpus/$${name#fuzz_}; mkdir -p $(FUZZ_DIR)/corpus/$$name; \
	  echo "== $$name ($(FUZZ_SECONDS)s)"; \
	  if $$f -max_total_time=$(FUZZ_SECONDS) $(FUZZ_DIR)/corpus/$$name $$( [ -d $$corpus ] && echo $$corpus ); then \
	    summary="$$summary\n  $$name: passed"; \
	  else \
	    summary="$$summary\n  $$name: FAILED (exit $$?)"; failed=1; \
	  fi; \
	done; \
	printf "== fuzz results:$$summary\n"; exit $$failed

clean:
	rm -rf build
