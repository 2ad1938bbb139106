# The two set-up commands: `make run` and `make test` (see README.md).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE_DIR := build/release
DEBUG_DIR := build/debug
FUZZ_DIR := build/fuzz
FUZZ_CHECK_DIR := build/fuzz-check
TSAN_DIR := build/tsan
TORTURE_DIR := build/gc-torture
FUZZ_SECONDS ?= 60

.PHONY: deps test-deps run test bench fuzz fuzz-build fuzz-check tsan clean

# What the program needs (`make run`); the tests and the benchmarks install
# their own tools and peers on top (scripts/install-deps --test, --bench).
deps:
	@scripts/install-deps

test-deps:
	@scripts/install-deps --test

$(RELEASE_DIR)/build.ninja: | deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF -DQV_BENCH=OFF

# Building the program also assembles the example applets (examples/*.qvs).
# Without DISPLAY the demo runs under a private Xvfb and leaves a screenshot
# in build/demo.png.
run: deps $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target quorvanta
	scripts/run-demo $(RELEASE_DIR)/quorvanta $(RELEASE_DIR)/examples/demo.qva build/demo.png

# The test files compile in batches (QV_UNITY_TESTS, see tests/CMakeLists.txt).
# The VM tests also run in a GC-torture build (a collection at every
# threshold check) before the full suite, whose summary line comes last; that
# build makes the VM, the core test support and the VM tests alone. Each
# phase says how long it took.
test: test-deps
	@scripts/phase "Debug configure" cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_UNITY_TESTS=ON
	@scripts/phase "Debug build" cmake --build $(DEBUG_DIR) -j $(JOBS)
	@scripts/phase "GC-torture configure" cmake -S . -B $(TORTURE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_GC_TORTURE=ON -DQV_UNITY_TESTS=ON
	@scripts/phase "GC-torture build of the VM tests" cmake --build $(TORTURE_DIR) -j $(JOBS) --target test_vm
	@scripts/phase "VM tests, GC-torture build" $(TORTURE_DIR)/tests/vm/test_vm --gtest_brief=1
	scripts/with-xvfb scripts/run-tests $(DEBUG_DIR)

# The ThreadSanitizer build runs the tests of every subsystem whose code runs
# threads of its own (declared `THREADED` where its tests are, label
# `threaded`); its test files compile in batches as in `make test`.
tsan: test-deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_TSAN=ON -DQV_UNITY_TESTS=ON
	cmake --build $(TSAN_DIR) -j $(JOBS)
	scripts/with-xvfb scripts/run-tests $(TSAN_DIR) -L threaded

# The benchmarks' peers are installed here only; configuring again lets the
# Release tree (which `make run` may have configured without them) find them.
# The X benchmarks (the driver's pass, the event poll, the runtime's line
# hook) run under a private Xvfb like the tests.
bench:
	@scripts/install-deps --bench
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF -DQV_BENCH=ON
	cmake --build $(RELEASE_DIR) -j $(JOBS)
	@scripts/with-xvfb sh -c 'for b in $(RELEASE_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true'

# The fuzz targets built with clang, instrumented and sanitized, to run them
# (`make fuzz`).
fuzz-build: test-deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON -DQV_TESTS=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_all

# What CI builds after the tests: the fuzz targets and the code they reach,
# compiled by clang without optimisation or sanitizers and linked with
# libFuzzer, which shows in a fraction of the sanitized build's time that the
# tree compiles with clang and the targets link.
fuzz-check: test-deps
	@scripts/phase "clang build of the fuzz targets" sh -c 'CC=clang CXX=clang++ cmake -S . -B $(FUZZ_CHECK_DIR) -G Ninja -DCMAKE_BUILD_TYPE=None -DQV_FUZZ=ON -DQV_FUZZ_SANITIZE=OFF -DQV_TESTS=OFF >/dev/null && cmake --build $(FUZZ_CHECK_DIR) -j $(JOBS) --target fuzz_all'

fuzz: fuzz-build
	python3 tests/tools/mksound.py $(FUZZ_DIR)/corpus/fuzz_sound_source
	/usr/bin/python3 tests/media/make_fixtures.py $(FUZZ_DIR)/corpus/fuzz_picture_probe
	/usr/bin/python3 tests/media/make_fixtures.py $(FUZZ_DIR)/corpus/fuzz_picture_loader prefixed
	/usr/bin/python3 tests/media/make_fixtures.py $(FUZZ_DIR)/corpus/fuzz_ilbm_reader prefixed
	/usr/bin/python3 tests/media/make_fixtures.py $(FUZZ_DIR)/corpus/fuzz_bmp_reader prefixed
	/usr/bin/python3 tests/media/make_fixtures.py $(FUZZ_DIR)/corpus/fuzz_gif_reader gif
	/usr/bin/python3 tests/media/make_avi_fixtures.py $(FUZZ_DIR)/corpus/fuzz_avi_reader seeds
	QV_AVI_WRITE_SEED=$(FUZZ_DIR)/corpus/fuzz_avi_reader/writer_seed $(FUZZ_DIR)/fuzz/fuzz_avi_reader
	python3 tests/tools/mkanim.py --seeds $(FUZZ_DIR)/corpus/fuzz_iff_anim_reader
	QV_IFF_ANIM_WRITE_SEED=$(FUZZ_DIR)/corpus/fuzz_iff_anim_reader/writer_seed $(FUZZ_DIR)/fuzz/fuzz_iff_anim_reader
	/usr/bin/python3 tests/media/make_fixtures.py $(FUZZ_DIR)/corpus/fuzz_anim_reader gif
	python3 tests/tools/mkanim.py --seeds $(FUZZ_DIR)/corpus/fuzz_anim_reader
	python3 tests/tools/mkcdxl.py $(FUZZ_DIR)/corpus/fuzz_cdxl_driver seeds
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
