#!/usr/bin/env bash
# Sanitizers and fuzzing, as ./test.sh runs them (and as anyone can):
#   1. the two libFuzzer targets, built with clang (fuzzer, address, undefined)
#      in build/fuzz, each run for a bounded time from the seed corpus;
#   2. the native tests built with AddressSanitizer and UBSan (build/asan),
#      the Python module's tests too (the module instrumented, the runtimes
#      preloaded into the interpreter);
#   3. the thread tests (the job, its writer pipe, the formats written
#      overlapped) built with ThreadSanitizer (build/tsan).
# Any finding or failing test makes the script fail; it goes on with the other
# steps first so that one run reports everything.
#
#   KORVANE_FUZZ_SECONDS  seconds per fuzz target (default 30)
#   KORVANE_HARDENING     steps to run, any of "fuzz asan tsan" (default all)
#
# A long fuzz session of one target, for example an hour of the conversion:
#   KORVANE_FUZZ_SECONDS=3600 KORVANE_HARDENING=fuzz tools/hardening.sh
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

seconds="${KORVANE_FUZZ_SECONDS:-30}"
steps="${KORVANE_HARDENING:-fuzz asan tsan}"
jobs="$(nproc)"
((jobs > 2)) && jobs=2
status=0
failed=()
step() { echo; echo "--- $* ---"; }
fail() { failed+=("$1"); status=1; }
wants() { [[ " $steps " == *" $1 "* ]]; }

# Fuzzers and tests write their scratch files here; a RAM file system keeps
# the many small writes of fuzzing fast.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

# Stack traces with file and line; any report ends the process with an error.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"

configure() {  # folder, compiler, extra flags, cmake options...
    local dir="$1" cxx="$2" flags="$3"
    shift 3
    local cc=gcc
    [ "$cxx" = clang++ ] && cc=clang
    cmake -S "$root" -B "$root/build/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" -DKORVANE_WERROR=ON "$@" >/dev/null
}

if wants fuzz; then
    step "fuzz: build (clang, libFuzzer + ASan + UBSan)"
    san="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    if configure fuzz clang++ "$san -fsanitize=fuzzer-no-link" -DKORVANE_FUZZ=ON &&
        cmake --build build/fuzz -j "$jobs" --target fuzz_wfm_header fuzz_conversion; then
        mkdir -p build/fuzz/findings
        # Inputs are bounded so that one execution stays short: the header and
        # a few dozen channel records, or a few channels of a few kB.
        for target in fuzz_wfm_header fuzz_conversion; do
            step "fuzz: $target for ${seconds}s"
            corpus="build/fuzz/corpus-$target"
            mkdir -p "$corpus"
            log="build/fuzz/$target.log"
            # New inputs go to the first folder; the committed seeds stay as they are.
            build/fuzz/tests/fuzz/$target "$corpus" tests/fuzz/corpus \
                -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=1024 \
                -print_final_stats=1 -artifact_prefix=build/fuzz/findings/"$target"- \
                >"$log" 2>&1
            rc=$?
            grep -E '^Done|stat::number_of_executed_units' "$log" || true
            if [ "$rc" != 0 ]; then
                tail -n 60 "$log"
                echo "hardening: $target found a fault (rc $rc); the input is in build/fuzz/findings/"
                echo "  reproduce: build/fuzz/tests/fuzz/$target build/fuzz/findings/$target-<file>"
                fail "fuzz:$target"
            fi
        done
    else
        fail "fuzz:build"
    fi
fi

if wants asan; then
    step "asan: build the native tests (g++, AddressSanitizer + UBSan)"
    san="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    if configure asan g++ "$san" && cmake --build build/asan -j "$jobs"; then
        step "asan: run the native tests"
        # Not here: the tests whose code under test is not this build's (the
        # page runs the WebAssembly build; the wheel, the install tree and the
        # Debian package are built and checked with the release flags, and the
        # docs' commands are run as a new user runs them, with those too).
        (cd build/asan && ctest --output-on-failure --timeout 900 \
            -E '^(web_page|python_pip|install_tree|debian_package|docs_blocks)$') || fail "asan:tests"
        # The module is built only where pybind11, the Python headers, NumPy
        # and pytest are: say so when its tests were not among them.
        if ! (cd build/asan && ctest -N -R '^python_module$' | grep -q 'python_module'); then
            echo "hardening: the Python module's tests were not built here (see the configure notes)"
        fi
    else
        fail "asan:build"
    fi
fi

if wants tsan; then
    step "tsan: build the job's tests (clang, ThreadSanitizer)"
    if configure tsan clang++ "-fsanitize=thread -fno-omit-frame-pointer" &&
        cmake --build build/tsan -j "$jobs" --target korvane_tests; then
        # The job's thread tests: start, stop at a block boundary, deletion
        # while running and in the done handler (every FileConv test deletes
        # its job there), and the threads of the fault tests.
        step "tsan: run the job's thread tests"
        build/tsan/tests/korvane_tests --gtest_brief=1 --gtest_repeat=3 \
            --gtest_filter='FileConv.*:FaultThreads.*:FaultRead.*:WritePipe.*:OutputWriters.*:PlacedCsv.*' || fail "tsan:tests"
    else
        fail "tsan:build"
    fi
fi

echo
if [ "$status" = 0 ]; then
    echo "hardening: clean ($steps)"
else
    echo "hardening: FAILED: ${failed[*]}"
fi
exit "$status"
