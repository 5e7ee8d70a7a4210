#!/usr/bin/env bash
# Installs what is missing, builds the fuzz targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a while: scripts/fuzz.sh [seconds, default 60].
# The seed corpora are in fuzz/corpus; what the fuzzer finds goes to build/fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --test
seconds="${1:-60}"
out=build/fuzz
mkdir -p "$out"

fuzz_target() {
  local name="$1"; shift
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -Isrc "fuzz/$name.cpp" "$@" -o "$out/$name"
  mkdir -p "$out/$name-corpus"
  "$out/$name" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
    -artifact_prefix="$out/$name-" "$out/$name-corpus" "fuzz/corpus/${name%_fuzz}"
}

fuzz_target settings_fuzz src/files/settings_text.cpp
fuzz_target waveform_fuzz src/files/waveform_text.cpp
fuzz_target definitions_fuzz src/files/session_text.cpp src/base/quoted_text.cpp
fuzz_target report_log_fuzz src/files/session_log.cpp src/files/docx.cpp src/files/read_file.cpp src/files/safe_file.cpp \
  src/base/quoted_text.cpp -lzip
fuzz_target command_fuzz src/remote/command_line.cpp
