# Sourced by the benchmarks after they set source_dir, build_dir and bench_dir: the halvo they
# time and the helper programs they build.

# releaseHalvo <script> <arguments given> <cmake option>...: with no arguments given, configures
# build_dir as Release with the options and builds halvo there; then sets halvo to that binary.
releaseHalvo() {
    local script=$1 given=$2
    shift 2
    if [[ $given -eq 0 ]]; then
        local generator=()
        if [[ ! -f $build_dir/CMakeCache.txt ]] && command -v ninja >/dev/null; then generator=(-G Ninja); fi
        cmake -S "$source_dir" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DHALVO_TESTS=OFF \
            "$@" >/dev/null
        cmake --build "$build_dir" -j4 --target halvo >/dev/null
    fi
    halvo=$build_dir/halvo
    [[ -x $halvo ]] || { echo "$script: no halvo in $build_dir" >&2; exit 1; }
}

# benchProgram <name>: bench/<name>.cpp built into bench_dir/<name>, again whenever the source is
# newer than the program.
benchProgram() {
    local program=$bench_dir/$1
    mkdir -p "$bench_dir"
    if [[ ! -x $program || $source_dir/bench/$1.cpp -nt $program ]]; then
        c++ -O2 -o "$program" "$source_dir/bench/$1.cpp"
    fi
}
