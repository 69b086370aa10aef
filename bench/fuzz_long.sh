#!/usr/bin/env bash
# 10 million executions of every libFuzzer target (clang build in build-fuzz): no crash, no
# hang, no address or undefined-behaviour finding. Takes hours; run it by hand, not in CI.
exec "$(cd "$(dirname "$0")/.." && pwd)/scripts/fuzz" --long "$@"
