// PDB reading speed: a mid-size real structure and a 150,000-atom file made from it; the
// writing speed of Save PDB on the large one.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "model/molecule.h"
#include "model/pdb_writer.h"

namespace {

// Reads the whole file in 64 KiB chunks and returns an empty string when the file cannot be
// opened; largeFile then stops its copy loop at once and writes an empty file.
std::string readAll(const std::string& path) {
    std::string s;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

// The ATOM lines of 3o21 repeated with shifted chain letters and coordinates until 150,000.
const std::string& largeFile() {
    // Cached path of the generated file, kept across calls; an empty value means "not built yet".
    // Both 150k benchmarks clear it after removing the file, so each one gets a freshly written
    // file.
    static std::string path;
    if (!path.empty()) return path;
    std::string src = readAll(std::string(QUORIN_SHARED_DATA) + "/3o21.pdb");
    std::string out;
    int atoms = 0;
    // Each pass over the source adds one more copy of its ATOM lines, until 150,000 lines are
    // written. For example, copy 2 turns chain 'B' into 'J' ('B' − 'A' = 1, plus 8 = 9) and x
    // 10.000 into 130.000.
    for (int copy = 0; atoms < 150000 && !src.empty(); ++copy) {
        size_t pos = 0;
        while (pos < src.size() && atoms < 150000) {
            size_t end = src.find('\n', pos);
            if (end == std::string::npos) end = src.size();
            std::string line = src.substr(pos, end - pos);
            // Steps past the newline. A last line with no newline sets pos to size + 1, which ends
            // the inner loop.
            pos = end + 1;
            // ATOM lines only: four chain spans per copy keep the file within the span table.
            bool atom = line.compare(0, 6, "ATOM  ") == 0;
            // Lines shorter than 54 characters are skipped because the chain letter at column 21
            // and the x field at columns 30–37 are read and rewritten.
            if (!atom || line.size() < 54) continue;
            // A blank chain stays blank; other letters move 4 places per copy and wrap modulo 26.
            if (line[21] != ' ') line[21] = static_cast<char>('A' + (line[21] - 'A' + 4 * copy) % 26);
            char x[16];
            snprintf(x, sizeof x, "%8.3f", std::atof(line.substr(30, 8).c_str()) + 60.0 * copy);
            // Only the first 8 characters are kept, so the fields after x keep their columns.
            line.replace(30, 8, std::string(x).substr(0, 8));
            out += line;
            out += '\n';
            ++atoms;
        }
    }
    // The process id keeps runs that happen at the same time from sharing a file. The path is
    // returned even when fopen fails; readBench then finds size 0 and skips.
    path = "/tmp/quorin_bench_150k_" + std::to_string(getpid()) + ".pdb";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(out.data(), 1, out.size(), f);
        std::fclose(f);
    }
    return path;
}

// Returns 0 for a missing file, and readBench treats that the same as an empty file.
long fileSize(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fclose(f);
    return n;
}

void readBench(benchmark::State& state, const std::string& path) {
    long bytes = fileSize(path);
    if (bytes == 0) {
        state.SkipWithError("input file missing");
        return;
    }
    int atoms = 0;
    for (auto _ : state) {
        Molecule m;
        bool ok = m.readPdbFile(path.c_str());
        benchmark::DoNotOptimize(ok);
        // Only the last iteration's count is reported.
        atoms = m.atomCount;
    }
    // Bytes per second come from the file size times the iterations, not from what the parser
    // consumed.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["atoms"] = atoms;
    state.counters["bytes_per_atom_held"] =
        static_cast<double>(2 * sizeof(AtomRecord));  // atoms + backup
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in KiB on Linux, so dividing by 1024 gives MiB. It is the peak of the whole
    // process, so earlier benchmarks count too.
    state.counters["peak_rss_MB"] = usage.ru_maxrss / 1024.0;
}

void BM_ReadPdb3o21(benchmark::State& state) {
    readBench(state, std::string(QUORIN_SHARED_DATA) + "/3o21.pdb");
}
BENCHMARK(BM_ReadPdb3o21)->Unit(benchmark::kMillisecond);

void BM_ReadPdb150k(benchmark::State& state) {
    const std::string& path = largeFile();
    readBench(state, path);
    std::remove(path.c_str());
    // largeFile returns a const reference to its static, so const_cast is needed to clear it and
    // force a rebuild.
    const_cast<std::string&>(path).clear();
}
BENCHMARK(BM_ReadPdb150k)->Unit(benchmark::kMillisecond);

// Save PDB of the 150,000 atoms, unmoved, into a file on /tmp.
void BM_WritePdb150k(benchmark::State& state) {
    const std::string& path = largeFile();
    Molecule m;
    if (!m.readPdbFile(path.c_str())) {
        state.SkipWithError("input file missing");
        return;
    }
    // The input is removed right after loading, before any timing starts.
    std::remove(path.c_str());
    const_cast<std::string&>(path).clear();
    m.computeBoundingBox(0, m.atomCount - 1);
    const std::string out = "/tmp/quorin_bench_write_" + std::to_string(getpid()) + ".pdb";
    const float none[3] = {0.0f, 0.0f, 0.0f};
    long bytes = 0;
    for (auto _ : state) {
        FILE* f = std::fopen(out.c_str(), "wb");
        if (!f) {
            state.SkipWithError("cannot write to /tmp");
            break;
        }
        bool ok = writePdbAtoms(f, m, none, none);
        benchmark::DoNotOptimize(ok);
        std::fclose(f);
        // Throughput uses the size of the last file written.
        bytes = fileSize(out);
    }
    std::remove(out.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["atoms"] = m.atomCount;
}
BENCHMARK(BM_WritePdb150k)->Unit(benchmark::kMillisecond);

}  // namespace
